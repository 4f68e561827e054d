// Boxes are big-endian: a 32-bit size (1: a 64-bit size follows the type; 0: to the end of
// the file, top level only) and a four-letter type. Only the top level is read from the file;
// moov is small and is edited in memory.
#include "TrackBoxes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "ToolFailure.h"

namespace {

// Bytes go through unsigned char because plain char may be signed: 0xff would otherwise widen to
// 0xffffffff and spoil the bits above it. The four bytes 00 00 01 08 give 264. The caller makes
// sure that at + 3 lies inside the text.
uint32_t read32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Overwrites four bytes that must already exist, highest byte first; nothing is inserted, so the
// offsets of later boxes stay as they were.
void write32(std::string& bytes, size_t at, uint64_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
    }
}

// Offsets count from the start of the whole moov text, not from the parent box, so they can be
// passed to read32 and substr directly at each nesting level.
struct Child {
    size_t offset;  // of the box, within the parent's bytes
    size_t size;
    std::string type;
};

// The boxes between begin and end, all with 32-bit sizes; none when they do not fit exactly.
std::optional<std::vector<Child>> children(const std::string& bytes, size_t begin, size_t end) {
    std::vector<Child> found;
    // With begin 8 and end 40, a box of 12 at 8 leads to one of 20 at 20, which ends exactly at
    // 40. An empty range gives an empty list, which callers tell apart from a refusal.
    size_t at = begin;
    while (at < end) {
        if (end - at < 8) {
            return std::nullopt;
        }
        const size_t size = read32(bytes, at);
        // A size under 8 could not cover its own header, and 0 would keep the loop in place. The
        // special sizes 0 and 1 are refused here too. Comparing with end - at rather than adding
        // to at avoids overflow.
        if (size < 8 || size > end - at) {
            return std::nullopt;
        }
        found.push_back({at, size, bytes.substr(at + 4, 4)});
        at += size;
    }
    return found;
}

// Walks trak, mdia, hdlr. The first hdlr long enough to hold a handler type decides; a track
// without one, or with children that do not add up, counts as not video.
bool isVideoTrack(const std::string& bytes, const Child& trak) {
    const auto trakChildren = children(bytes, trak.offset + 8, trak.offset + trak.size);
    if (!trakChildren) {
        return false;
    }
    for (const Child& mdia : *trakChildren) {
        if (mdia.type != "mdia") {
            continue;
        }
        const auto mdiaChildren = children(bytes, mdia.offset + 8, mdia.offset + mdia.size);
        if (!mdiaChildren) {
            return false;
        }
        for (const Child& hdlr : *mdiaChildren) {
            // Version and flags, a predefined word, then the handler type.
            if (hdlr.type == "hdlr" && hdlr.size >= 20) {
                // The handler type starts at 16: 8 bytes of box header, 4 of version and flags, 4
                // predefined. The size check above, 20 bytes or more, keeps these four inside the
                // box.
                return bytes.compare(hdlr.offset + 16, 4, "vide") == 0;
            }
        }
    }
    return false;
}

// Fills bytes to the size the caller gave it. pread may return less than asked, so the loop goes
// on from where it stopped; a return of 0 is the end of the file and counts as failure.
bool readWhole(int descriptor, std::string& bytes, uint64_t offset) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            pread(descriptor, &bytes[done], bytes.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

bool writeWhole(int descriptor, const std::string& bytes, uint64_t offset) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = pwrite(descriptor, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

std::string makeBox(const char type[4], const std::string& payload) {
    std::string box(8, '\0');
    write32(box, 0, 8 + payload.size());
    box.replace(4, 4, type, 4);
    return box + payload;
}

std::optional<std::string> withBoxInVideoTrack(const std::string& moov, const std::string& box) {
    if (moov.size() < 8 || read32(moov, 0) != moov.size() || moov.compare(4, 4, "moov") != 0) {
        return std::nullopt;
    }
    const auto moovChildren = children(moov, 8, moov.size());
    if (!moovChildren) {
        return std::nullopt;
    }
    for (const Child& trak : *moovChildren) {
        if (trak.type != "trak" || !isVideoTrack(moov, trak)) {
            continue;
        }
        const size_t trakEnd = trak.offset + trak.size;
        // Only bytes behind the trak shift, so trak.offset still points at its size field in the
        // result. Just the two enclosing sizes change: with a box of 108, a moov of 1000 becomes
        // 1108 and a trak of 400 becomes 508.
        std::string result = moov.substr(0, trakEnd) + box + moov.substr(trakEnd);
        write32(result, 0, result.size());
        write32(result, trak.offset, trak.size + box.size());
        return result;
    }
    return std::nullopt;
}

std::string addBoxToVideoTrack(int descriptor, const std::string& box) {
    struct stat file {};
    if (fstat(descriptor, &file) != 0) {
        return systemErrorText(errno);
    }
    const uint64_t fileSize = static_cast<uint64_t>(file.st_size);
    uint64_t offset = 0;
    while (offset + 8 <= fileSize) {
        std::string header(16, '\0');
        // A last box shorter than 16 bytes has no room for a 64-bit size, so only its 8-byte
        // header is read.
        header.resize(fileSize - offset >= 16 ? 16 : 8);
        if (!readWhole(descriptor, header, offset)) {
            return "the file cannot be read back";
        }
        uint64_t size = read32(header, 0);
        if (size == 1 && header.size() == 16) {
            size = static_cast<uint64_t>(read32(header, 8)) << 32 | read32(header, 12);
        } else if (size == 0) {
            size = fileSize - offset;
        }
        if (size < 8 || size > fileSize - offset) {
            return "its boxes do not add up";
        }
        if (header.compare(4, 4, "moov") != 0) {
            offset += size;
            continue;
        }
        std::string moov(static_cast<size_t>(size), '\0');
        if (!readWhole(descriptor, moov, offset)) {
            return "the file cannot be read back";
        }
        // The enlarged copy is complete before the first write, so a moov that is refused leaves
        // the file untouched. One stored with size 0 or a 64-bit size is refused too, because its
        // first field differs from its length.
        const std::optional<std::string> enlarged = withBoxInVideoTrack(moov, box);
        if (!enlarged) {
            return "its moov box holds no video track that can take it";
        }
        const bool last = offset + size == fileSize;
        // pwrite can return 0 without setting errno. Clearing it first keeps an old error out of
        // the report, and EIO then stands in. When moov is not last, the new copy is written
        // before the old one becomes free, so a failed append leaves the old index in force.
        errno = 0;
        const bool written = last ? writeWhole(descriptor, *enlarged, offset)
                                  : writeWhole(descriptor, *enlarged, fileSize) &&
                                        writeWhole(descriptor, "free", offset + 4);
        if (!written) {
            return systemErrorText(errno != 0 ? errno : EIO);
        }
        return "";
    }
    return "it has no moov box";
}
