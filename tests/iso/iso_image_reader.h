// A small independent reader of ISO 9660 images for the tests: descriptors, directory records,
// SUSP entries (following CE), and a consistency check of the path tables against the
// directory hierarchy they describe.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vantrel::isotest {

inline uint32_t LE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
inline uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
inline uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint16_t BE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

struct SuspEntry {
    std::string sig;
    std::vector<uint8_t> bytes;  // the whole entry, header included
};

struct DirRecord {
    uint32_t sector = 0, offset = 0;  // where the record lies
    uint8_t length = 0;
    uint32_t extent = 0, size = 0;
    uint8_t flags = 0;
    std::vector<uint8_t> id;
    std::vector<uint8_t> systemUse;  // bytes after the identifier and pad
    std::vector<SuspEntry> susp;     // entries in the record and its continuation areas
    int continuations = 0;           // CE entries followed

    std::string Id() const { return std::string(id.begin(), id.end()); }
    // The UCS-2 identifier as UTF-16 code units.
    std::u16string Id16() const {
        std::u16string s;
        for (size_t i = 0; i + 1 < id.size(); i += 2) s.push_back(char16_t(id[i] << 8 | id[i + 1]));
        return s;
    }
    const SuspEntry* Find(const std::string& sig) const {
        for (const auto& e : susp)
            if (e.sig == sig) return &e;
        return nullptr;
    }
    std::vector<const SuspEntry*> All(const std::string& sig) const {
        std::vector<const SuspEntry*> out;
        for (const auto& e : susp)
            if (e.sig == sig) out.push_back(&e);
        return out;
    }
    // The NM text (CONTINUE pieces joined), or empty.
    std::string RockRidgeName() const {
        std::string s;
        for (const auto* e : All("NM")) s.append(e->bytes.begin() + 5, e->bytes.end());
        return s;
    }
};

class IsoImage {
public:
    explicit IsoImage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    size_t Sectors() const { return bytes_.size() / 2048; }
    const uint8_t* Sector(uint32_t lba) const {
        return size_t(lba + 1) * 2048 <= bytes_.size() ? bytes_.data() + size_t(lba) * 2048 : nullptr;
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    // The first descriptor of the type at LBA 16 on, or null.
    const uint8_t* Descriptor(uint8_t type) const {
        for (uint32_t lba = 16; Sector(lba) != nullptr && lba < 16 + 150; ++lba) {
            const uint8_t* s = Sector(lba);
            if (std::memcmp(s + 1, "CD001", 5) != 0) return nullptr;
            if (s[0] == type) return s;
            if (s[0] == 255) return nullptr;
        }
        return nullptr;
    }

    // Records of a directory extent; SUSP entries parsed when `susp`.
    std::vector<DirRecord> ReadDirectory(uint32_t extent, uint32_t size, bool susp) const {
        std::vector<DirRecord> out;
        for (uint32_t s = 0; s * 2048 < size; ++s) {
            const uint8_t* sec = Sector(extent + s);
            if (sec == nullptr) break;
            uint32_t at = 0;
            while (at < 2048 && sec[at] != 0) {
                const uint8_t* r = sec + at;
                DirRecord d;
                d.sector = extent + s;
                d.offset = at;
                d.length = r[0];
                d.extent = LE32(r + 2);
                d.size = LE32(r + 10);
                d.flags = r[25];
                d.id.assign(r + 33, r + 33 + r[32]);
                size_t su = 33 + r[32] + ((r[32] & 1) ? 0 : 1);
                if (su < d.length) d.systemUse.assign(r + su, r + d.length);
                if (susp) ParseSusp(d.systemUse.data(), d.systemUse.size(), d, 0);
                out.push_back(std::move(d));
                at += r[0];
            }
        }
        return out;
    }

    void ParseSusp(const uint8_t* p, size_t n, DirRecord& d, int depth) const {
        size_t at = 0;
        uint32_t ceLba = 0, ceOffset = 0, ceLength = 0;
        bool ce = false;
        while (at + 4 <= n && p[at + 2] >= 4 && at + p[at + 2] <= n) {
            SuspEntry e;
            e.sig.assign(reinterpret_cast<const char*>(p + at), 2);
            e.bytes.assign(p + at, p + at + p[at + 2]);
            if (e.sig == "ST") break;
            if (e.sig == "CE") {
                ce = true;
                ceLba = LE32(p + at + 4);
                ceOffset = LE32(p + at + 12);
                ceLength = LE32(p + at + 20);
            } else {
                d.susp.push_back(std::move(e));
            }
            at += p[at + 2];
        }
        if (ce && depth < 64) {
            const uint8_t* s = Sector(ceLba);
            if (s != nullptr && ceOffset + ceLength <= 2048) {
                ++d.continuations;
                ParseSusp(s + ceOffset, ceLength, d, depth + 1);
            }
        }
    }

    struct PathEntry {
        std::vector<uint8_t> id;
        uint32_t extent = 0;
        uint16_t parent = 0;
    };
    // Reads `count`-less path table at lba of `size` bytes.
    std::vector<PathEntry> ReadPathTable(uint32_t lba, uint32_t size, bool bigEndian) const {
        std::vector<PathEntry> out;
        std::vector<uint8_t> table;
        for (uint32_t s = 0; s * 2048 < size; ++s)
            if (const uint8_t* sec = Sector(lba + s)) table.insert(table.end(), sec, sec + 2048);
        size_t at = 0;
        while (at + 8 <= size && at + 8 <= table.size()) {
            const uint8_t* r = table.data() + at;
            PathEntry e;
            e.id.assign(r + 8, r + 8 + r[0]);
            e.extent = bigEndian ? BE32(r + 2) : LE32(r + 2);
            e.parent = bigEndian ? BE16(r + 6) : LE16(r + 6);
            out.push_back(std::move(e));
            at += 8 + r[0] + (r[0] & 1);
        }
        return out;
    }

    // Checks the L, optional L, M and optional M tables of a descriptor against each other and
    // against the directory hierarchy: every table record names a folder of the hierarchy with
    // its extent, under the right parent number, in breadth-first order. Empty when consistent.
    std::string CheckPathTables(const uint8_t* desc) const {
        const uint32_t size = LE32(desc + 132);
        const auto l = ReadPathTable(LE32(desc + 140), size, false);
        const auto l2 = ReadPathTable(LE32(desc + 144), size, false);
        const auto m = ReadPathTable(BE32(desc + 148), size, true);
        const auto m2 = ReadPathTable(BE32(desc + 152), size, true);
        const auto same = [](const std::vector<PathEntry>& a, const std::vector<PathEntry>& b) {
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (a[i].id != b[i].id || a[i].extent != b[i].extent || a[i].parent != b[i].parent) return false;
            return true;
        };
        if (!same(l, m)) return "L and M tables differ";
        if (!same(l, l2) || !same(m, m2)) return "optional tables differ";
        // Breadth-first walk of the directories (children in directory order).
        struct Folder {
            uint32_t extent, size;
            uint16_t parent;
            std::vector<uint8_t> id;
        };
        std::vector<Folder> walk{{LE32(desc + 156 + 2), LE32(desc + 156 + 10), 1, {0}}};
        for (size_t i = 0; i < walk.size(); ++i) {
            std::map<std::vector<uint8_t>, Folder> byName;
            std::vector<Folder> children;
            for (const auto& r : ReadDirectory(walk[i].extent, walk[i].size, false)) {
                if (r.id.size() == 1 && r.id[0] <= 1) continue;
                if (!(r.flags & 2)) continue;
                children.push_back({r.extent, r.size, uint16_t(i + 1), r.id});
            }
            walk.insert(walk.end(), children.begin(), children.end());
        }
        if (walk.size() != l.size())
            return "table has " + std::to_string(l.size()) + " folders, hierarchy " + std::to_string(walk.size());
        for (size_t i = 0; i < walk.size(); ++i) {
            std::vector<uint8_t> id = walk[i].id;
            if (desc[0] == 1)
                for (auto& c : id)
                    if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
            // Folders of one parent may be listed in another order; compare per parent by name.
            bool found = false;
            for (size_t j = 0; j < l.size(); ++j)
                if (l[j].extent == walk[i].extent && l[j].id == id &&
                    (i == 0 || l[l[j].parent - 1].extent == walk[walk[i].parent - 1].extent))
                    found = true;
            if (!found) return "folder at extent " + std::to_string(walk[i].extent) + " missing from the table";
        }
        for (size_t j = 1; j < l.size(); ++j)
            if (l[j].parent > j || l[j].parent < (j > 0 ? l[j - 1].parent : 1))
                return "parent numbers out of order at record " + std::to_string(j + 1);
        return {};
    }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace vantrel::isotest
