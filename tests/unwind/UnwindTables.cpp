/*
 * Reads the .eh_frame section of a 64-bit little-endian ELF file, lists the code range of each
 * FDE, and finds empty FDEs that start inside another FDE's range. readFrameRanges opens the file
 * with File, and ehFrameSection finds the section through the section headers. frameRanges then
 * walks the records with recordAt and Reader, decoding each FDE's start and size in its CIE's
 * address encoding, which addressEncodingOfCIE reads once per CIE. Parse errors are thrown as
 * Failure and rethrown at the public boundary as std::runtime_error prefixed with the file name.
 * emptyFramesInCode works on ranges alone.
 */
#include "UnwindTables.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velto::unwind {

namespace {

namespace fs = std::filesystem;

// Pointer encodings of .eh_frame (the DW_EH_PE_* values of the LSB's exception frames).
constexpr std::uint8_t encodingOmit = 0xff;
// The low four bits of an encoding give the format of the value. Bits 4 to 6 give its base, where
// pc-relative means the address of the field itself. The top bit marks a value that is the address
// of the pointer rather than the pointer.
constexpr std::uint8_t formatMask = 0x0f;
constexpr std::uint8_t applicationMask = 0x70;
constexpr std::uint8_t indirect = 0x80;
constexpr std::uint8_t absolutePointer = 0x00;
constexpr std::uint8_t pcRelative = 0x10;

// Internal only: readFrameRanges turns it into std::runtime_error carrying the file name.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class File {
public:
    explicit File(const fs::path& path) : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (descriptor_ < 0) throw Failure(std::strerror(errno));
        struct stat status {};
        const bool read = ::fstat(descriptor_, &status) == 0;
        // errno is saved before close can overwrite it.
        const int error = errno;
        if (!read || !S_ISREG(status.st_mode)) {
            ::close(descriptor_);
            throw Failure(read ? "not a regular file" : std::strerror(error));
        }
        // Every read is checked against this size.
        size_ = static_cast<std::uint64_t>(status.st_size);
    }
    ~File() { ::close(descriptor_); }
    std::uint64_t size() const noexcept { return size_; }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // `size` bytes at `offset`, which must lie inside the file.
    std::string read(std::uint64_t offset, std::uint64_t size, std::string_view what) const {
        // Written as a subtraction so that offset + size cannot wrap. With offset 10 and a size
        // near 2^64, an addition would wrap and pass the check.
        if (offset > size_ || size > size_ - offset) {
            throw Failure(std::string(what) + " lies beyond the end of the file");
        }
        std::string bytes(size, '\0');
        std::uint64_t done = 0;
        while (done < size) {
            // pread takes an explicit position and may return fewer bytes than asked, so the loop
            // continues from the bytes already done.
            const ssize_t got = ::pread(descriptor_, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw Failure(std::strerror(errno));
            // A read of 0 bytes here means the file is shorter than fstat reported.
            if (got == 0) throw Failure("the file ended while reading " + std::string(what));
            done += static_cast<std::uint64_t>(got);
        }
        return bytes;
    }

private:
    int descriptor_;
    std::uint64_t size_ = 0;
};

// memcpy avoids a misaligned or aliasing access. The caller must ensure bytes holds at least
// offset + sizeof(T) bytes.
template <typename T>
T copyOf(const std::string& bytes, std::size_t offset = 0) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// A cursor over the bytes of .eh_frame that never reads past `end`.
class Reader {
public:
    // Both at and end are offsets into bytes. They must satisfy at <= end <= bytes.size(), which
    // need relies on.
    Reader(std::string_view bytes, std::size_t at, std::size_t end) : bytes_(bytes), at_(at), end_(end) {}

    std::size_t offset() const noexcept { return at_; }

    // Little-endian, at most 8 bytes: the bytes 0x34 0x12 with size 2 give 0x1234.
    std::uint64_t unsignedValue(std::size_t size) {
        need(size);
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
        }
        at_ += size;
        return value;
    }

    std::int64_t signedValue(std::size_t size) {
        const std::uint64_t value = unsignedValue(size);
        const unsigned shift = 64 - 8 * static_cast<unsigned>(size);
        // Shifting the value up to the top and then arithmetically back down sign-extends it. With
        // size 2, 0xfffe shifted by 48 and back gives -2.
        return static_cast<std::int64_t>(value << shift) >> shift;
    }

    std::uint64_t uleb128() {
        std::uint64_t value = 0;
        // Each byte adds its low 7 bits, lowest group first, and a set top bit means another byte
        // follows; bits beyond 64 are dropped. The bytes 0x80 0x01 give 1 << 7 = 128.
        for (unsigned shift = 0;; shift += 7) {
            const std::uint64_t byte = unsignedValue(1);
            if (shift < 64) value |= (byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) return value;
        }
    }

    std::int64_t sleb128() {
        std::uint64_t value = 0;
        unsigned shift = 0;
        std::uint64_t byte = 0;
        do {
            byte = unsignedValue(1);
            if (shift < 64) value |= (byte & 0x7f) << shift;
            shift += 7;
        } while ((byte & 0x80) != 0);
        // The value is sign-extended from bit 6 of the last byte. The single byte 0x7f gives 0x7f
        // | ~0 << 7 = -1.
        if (shift < 64 && (byte & 0x40) != 0) value |= ~std::uint64_t{0} << shift;
        return static_cast<std::int64_t>(value);
    }

    std::string_view text() {
        // The search stops at end_, so a string with no NUL before the record's end fails rather
        // than reading into the next record.
        const std::size_t nul = bytes_.substr(0, end_).find('\0', at_);
        if (nul == std::string_view::npos) throw Failure("a CIE's augmentation runs past its record");
        const std::string_view result = bytes_.substr(at_, nul - at_);
        at_ = nul + 1;
        return result;
    }

    // A value in the format of `encoding`, without applying its base.
    std::uint64_t encodedValue(std::uint8_t encoding) {
        switch (encoding & formatMask) {
        // Only 64-bit files get this far, so an absolute pointer takes 8 bytes.
        case 0x00: return unsignedValue(8);  // absolute: a pointer of a 64-bit file
        case 0x01: return uleb128();
        case 0x02: return unsignedValue(2);
        case 0x03: return unsignedValue(4);
        case 0x04: return unsignedValue(8);
        case 0x09: return static_cast<std::uint64_t>(sleb128());
        case 0x0a: return static_cast<std::uint64_t>(signedValue(2));
        case 0x0b: return static_cast<std::uint64_t>(signedValue(4));
        case 0x0c: return static_cast<std::uint64_t>(signedValue(8));
        default: throw Failure("unknown pointer encoding " + std::to_string(encoding));
        }
    }

    void skip(std::size_t size) {
        need(size);
        at_ += size;
    }

private:
    void need(std::size_t size) const {
        // Since at_ <= end_, the subtraction cannot wrap.
        if (size > end_ - at_) throw Failure("a record of .eh_frame runs past its end");
    }

    std::string_view bytes_;
    std::size_t at_;
    std::size_t end_;
};

// An id of 0 marks a CIE; any other id is an FDE's CIE pointer. idSize is 8 when the record uses
// the extended 64-bit length.
struct Record {
    std::size_t body = 0;  // the offset of the CIE id or CIE pointer
    std::size_t end = 0;
    std::uint64_t id = 0;
    std::size_t idSize = 4;
};

// The record at `offset`, or nothing at the terminator or the section's end.
std::optional<Record> recordAt(std::string_view section, std::size_t offset) {
    Reader reader(section, offset, section.size());
    // Ends the walk when the section stops without a zero terminator.
    if (offset == section.size()) return std::nullopt;
    std::uint64_t length = reader.unsignedValue(4);
    if (length == 0) return std::nullopt;
    Record record;
    // A length of 0xffffffff escapes to an 8-byte length, followed by an 8-byte id.
    if (length == 0xffffffff) {
        length = reader.unsignedValue(8);
        record.idSize = 8;
    }
    record.body = reader.offset();
    // The length must fit in the section and hold at least the id. In a 100-byte section, a first
    // length of 0x7ffffff0 from body offset 4 fails here.
    if (length > section.size() - record.body || length < record.idSize) {
        throw Failure("a record of .eh_frame at offset " + std::to_string(offset) + " runs past the section");
    }
    record.end = record.body + length;
    // The id is read through a reader bounded to this record.
    record.id = Reader(section, record.body, record.end).unsignedValue(record.idSize);
    return record;
}

// The encoding of the code addresses of the FDEs that use the CIE at `offset`.
std::uint8_t addressEncodingOfCIE(std::string_view section, std::size_t offset) {
    const std::optional<Record> record = recordAt(section, offset);
    if (!record || record->id != 0) throw Failure("an FDE points to no CIE");
    Reader reader(section, record->body + record->idSize, record->end);
    const std::uint64_t version = reader.unsignedValue(1);
    if (version != 1 && version != 3 && version != 4) throw Failure("a CIE of version " + std::to_string(version));
    const std::string_view augmentation = reader.text();
    // Version 4 adds one byte each for the address size and the segment selector size.
    if (version == 4) reader.skip(2);  // address and segment selector sizes
    reader.uleb128();                  // code alignment
    reader.sleb128();                  // data alignment
    // The return address register is one byte in version 1 and a ULEB128 value in later versions.
    if (version == 1) {
        reader.skip(1);  // return address register
    } else {
        reader.uleb128();
    }
    if (augmentation.empty()) return absolutePointer;
    // Only a 'z' augmentation carries a data length, without which the letters' data could not be
    // located.
    if (augmentation.front() != 'z') throw Failure("a CIE with the augmentation \"" + std::string(augmentation) + "\"");
    reader.uleb128();  // the augmentation data's length
    for (const char letter : augmentation.substr(1)) {
        switch (letter) {
        // 'R' is taken as soon as it is reached; the data of later letters is not needed.
        case 'R': return static_cast<std::uint8_t>(reader.unsignedValue(1));
        case 'L': reader.skip(1); break;
        case 'P': {
            const auto encoding = static_cast<std::uint8_t>(reader.unsignedValue(1));
            // The personality pointer is read in its own encoding only to step past it to later
            // letters.
            reader.encodedValue(encoding);
            break;
        }
        // These letters carry no augmentation data.
        case 'S':
        case 'B':
        case 'G': break;
        default:
            // The letters after an unknown one cannot be found.
            throw Failure("a CIE with the augmentation \"" + std::string(augmentation) + "\"");
        }
    }
    return absolutePointer;
}

struct Section {
    // The section's load address, which is the base for pc-relative values.
    std::uint64_t address = 0;
    std::string bytes;
};

std::optional<Section> ehFrameSection(const File& file) {
    // The magic is checked before the full header is read. A 17-byte script is reported as "not an
    // ELF file", while a 40-byte ELF prefix passes here and fails below because the header runs
    // beyond the end.
    const std::string identification = file.read(0, std::min<std::uint64_t>(file.size(), EI_NIDENT), "the ELF header");
    if (identification.compare(0, SELFMAG, ELFMAG) != 0) throw Failure("not an ELF file");
    const std::string header = file.read(0, sizeof(Elf64_Ehdr), "the ELF header");
    if (header[EI_CLASS] != ELFCLASS64 || header[EI_DATA] != ELFDATA2LSB) {
        throw Failure("not a 64-bit little-endian ELF file");
    }
    const auto elf = copyOf<Elf64_Ehdr>(header);
    // Without section headers there is no .eh_frame to find, so the result is an empty list rather
    // than an error.
    if (elf.e_shoff == 0) return std::nullopt;
    if (elf.e_shentsize != sizeof(Elf64_Shdr)) throw Failure("section headers of an unknown size");

    const auto sectionHeader = [&](std::uint64_t index) {
        return copyOf<Elf64_Shdr>(
            file.read(elf.e_shoff + index * sizeof(Elf64_Shdr), sizeof(Elf64_Shdr), "a section header"));
    };
    // Past 0xff00 sections the count and the names' index are kept in the first header.
    const Elf64_Shdr first = sectionHeader(0);
    const std::uint64_t count = elf.e_shnum == 0 ? first.sh_size : elf.e_shnum;
    const std::uint64_t namesIndex = elf.e_shstrndx == SHN_XINDEX ? first.sh_link : elf.e_shstrndx;
    // With count at most size / 64, count * sizeof(Elf64_Shdr) cannot overflow and stays within
    // the file size.
    if (count > file.size() / sizeof(Elf64_Shdr)) throw Failure("more section headers than the file can hold");
    if (namesIndex >= count) throw Failure("no section names");
    const std::string headers = file.read(elf.e_shoff, count * sizeof(Elf64_Shdr), "the section headers");
    const auto names = copyOf<Elf64_Shdr>(headers, namesIndex * sizeof(Elf64_Shdr));
    const std::string nameBytes = file.read(names.sh_offset, names.sh_size, "the section names");

    constexpr std::string_view wanted = ".eh_frame";
    for (std::uint64_t index = 0; index < count; ++index) {
        const auto section = copyOf<Elf64_Shdr>(headers, index * sizeof(Elf64_Shdr));
        if (section.sh_name >= nameBytes.size()) throw Failure("a section name lies outside the names");
        // c_str is NUL-terminated, so a name with no NUL in the table stops at the table's end.
        // The first section named exactly .eh_frame wins.
        if (std::string_view(nameBytes.c_str() + section.sh_name) != wanted) continue;
        // SHT_NOBITS sections occupy no bytes in the file, so there would be nothing to read.
        if (section.sh_type == SHT_NOBITS) throw Failure(".eh_frame holds no bytes");
        return Section{section.sh_addr, file.read(section.sh_offset, section.sh_size, ".eh_frame")};
    }
    return std::nullopt;
}

std::vector<CodeRange> frameRanges(const Section& section) {
    const std::string_view bytes = section.bytes;
    std::vector<CodeRange> ranges;
    std::map<std::size_t, std::uint8_t> encodingOfCIE;
    // Each record is read where the previous one ends; the walk stops at a zero length or the
    // section's end.
    for (std::optional<Record> record = recordAt(bytes, 0); record; record = recordAt(bytes, record->end)) {
        if (record->id == 0) continue;  // a CIE
        // An FDE's CIE pointer counts back from where it stands.
        if (record->id > record->body) throw Failure("an FDE points before the section");
        // For example, an FDE whose body is at 0x30 with id 0x1c refers to a CIE at 0x14. A
        // pointer of 4 at body fde+4 leads back to the FDE's own length field, whose record id is
        // not 0, so addressEncodingOfCIE fails.
        const std::size_t cie = record->body - record->id;
        auto known = encodingOfCIE.find(cie);
        // The encoding is read once per CIE and reused by every later FDE that points to it.
        if (known == encodingOfCIE.end()) known = encodingOfCIE.emplace(cie, addressEncodingOfCIE(bytes, cie)).first;
        const std::uint8_t encoding = known->second;
        // Only direct encodings based on zero or on the field's own address are decoded; omitted
        // and indirect pointers are rejected.
        if (encoding == encodingOmit || (encoding & indirect) != 0 ||
            ((encoding & applicationMask) != absolutePointer && (encoding & applicationMask) != pcRelative)) {
            throw Failure("FDE addresses in the unsupported encoding " + std::to_string(encoding));
        }

        Reader reader(bytes, record->body + record->idSize, record->end);
        // The run-time address of the FDE's start field, which is the base for a pc-relative
        // start.
        const std::uint64_t field = section.address + reader.offset();
        std::uint64_t start = reader.encodedValue(encoding);
        // Unsigned wrap-around subtracts negative offsets: a field at 0x2000 holding sdata4 -0x100
        // gives 0x1f00.
        if ((encoding & applicationMask) == pcRelative) start += field;
        // The length has no base, so only the format bits are used.
        const std::uint64_t size = reader.encodedValue(encoding & formatMask);
        ranges.push_back({start, size});
    }
    return ranges;
}

}  // namespace

std::vector<CodeRange> readFrameRanges(const fs::path& file) {
    try {
        // Declared inside the try block, so the file is closed before the handler rethrows.
        const File opened(file);
        const std::optional<Section> section = ehFrameSection(opened);
        return section ? frameRanges(*section) : std::vector<CodeRange>{};
    } catch (const Failure& failure) {
        throw std::runtime_error(file.string() + ": " + failure.what());
    }
}

std::vector<EmptyFrameInCode> emptyFramesInCode(const std::vector<CodeRange>& ranges) {
    std::vector<CodeRange> code;
    std::vector<std::uint64_t> empty;
    for (const CodeRange& range : ranges) {
        if (range.size == 0) {
            empty.push_back(range.start);
        } else {
            code.push_back(range);
        }
    }
    std::sort(code.begin(), code.end(), [](const CodeRange& a, const CodeRange& b) { return a.start < b.start; });
    std::sort(empty.begin(), empty.end());
    // Duplicate empty addresses collapse, so each address is reported at most once. Because empty
    // is sorted, the results come out in address order.
    empty.erase(std::unique(empty.begin(), empty.end()), empty.end());

    // widest[i]: the range reaching furthest among code[0..i], so that overlapping ranges
    // (which no linker should make) still find the one that covers an address.
    std::vector<std::size_t> widest(code.size());
    for (std::size_t i = 0; i < code.size(); ++i) {
        // A tie keeps the earlier range. For code [0x100,0x200) followed by [0x110,0x120), both
        // entries are 0, because 0x200 >= 0x120.
        widest[i] = i > 0 && code[widest[i - 1]].end() >= code[i].end() ? widest[i - 1] : i;
    }

    std::vector<EmptyFrameInCode> found;
    for (const std::uint64_t address : empty) {
        // The ranges before after are exactly those starting at or before address.
        const auto after = std::upper_bound(code.begin(), code.end(), address,
                                            [](std::uint64_t value, const CodeRange& range) { return value < range.start; });
        // The address lies before all code.
        if (after == code.begin()) continue;
        const CodeRange& covering = code[widest[static_cast<std::size_t>(after - code.begin()) - 1]];
        // Ends are exclusive, so an empty FDE exactly at a range's end is not inside it: 0x120 is
        // not inside [0x100,0x120).
        if (address < covering.end()) found.push_back({address, covering});
    }
    return found;
}

}  // namespace velto::unwind
