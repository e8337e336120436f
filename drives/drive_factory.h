// The drive-class factory: which reader, writer and erase object a drive class gets, and
// the creation of those objects. Drive families register their creators here as they
// are added; the class mapping itself is complete. RegisterDriveFamilies installs the
// factory as the units' binder, so a program calls it once before it opens a unit.
#pragma once

#include <memory>

#include "devices/drive_object.h"

namespace vantrel::devices {
class CSCSIUnit;
}

namespace vantrel::drives {

// The reader implementation a drive class uses (classes sharing one reader map to the
// same number), or 0 when the class has no reader.
int ReaderClassFor(int drive_class);
// The writer implementation of a drive class, or 0 when it has none.
int WriterClassFor(int drive_class);
// Drive classes whose CD-RW unit binds an erase object: 2001, 2003 to 2008 and the generic
// MMC recorder class.
bool HasEraseObject(int drive_class);
// The LUNs a changer's drive class serves (0 for every other class).
int ChangerLunCount(int drive_class, int model_variant);

using devices::CDriveObject;
using devices::DriveObjectRole;

// Registers the drive families built into this program and installs them as the binder of
// the unit classes. Safe to call more than once and from any thread.
void RegisterDriveFamilies();

// Creator of a drive object for a unit (the unit outlives the object).
using DriveObjectCreator = std::unique_ptr<CDriveObject> (*)(devices::CSCSIUnit& unit);

// Registers the creator of an implementation (the number returned by the mapping above;
// 0 for the disk object).
void RegisterDriveObject(DriveObjectRole role, int implementation_class, DriveObjectCreator creator);

// Creates the object of a role for a drive class. Null when the class has none or when its
// family is not built into this program yet; HasCreator tells which.
std::unique_ptr<CDriveObject> CreateDriveObject(DriveObjectRole role, int drive_class, devices::CSCSIUnit& unit);
bool HasCreator(DriveObjectRole role, int drive_class);

}  // namespace vantrel::drives
