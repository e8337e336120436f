// The common base of every drive object a unit owns (reader, writer, erase object, disk
// object), so that units can hold and delete them without knowing their families.
#pragma once

namespace vantrel::drives {

class CDriveObject {
public:
    virtual ~CDriveObject() = default;
};

}  // namespace vantrel::drives
