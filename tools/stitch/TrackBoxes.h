// Adding a box to the video track of a finished MP4 or MOV file. The libraries write the
// spherical boxes of the sample entry (sv3d, st3d) themselves; the older XMP box of 360 video
// lives in the video track's trak box, which only a pass over the finished file can add.
// Chunk offsets point into mdat and stay valid because mdat never moves: an enlarged moov is
// written where the old one was when it is the last box, otherwise at the end of the file,
// with the old one turned into a free box.
#ifndef VANTORIX_STITCH_TRACKBOXES_H
#define VANTORIX_STITCH_TRACKBOXES_H

#include <cstdint>
#include <optional>
#include <string>

// A box of this type around the payload, with a 32-bit size.
std::string makeBox(const char type[4], const std::string& payload);

// The moov box `moov` (whole, header included) with `box` appended to the trak whose handler
// is 'vide'; none when moov holds no such track or its boxes do not add up.
std::optional<std::string> withBoxInVideoTrack(const std::string& moov, const std::string& box);

// Does the same to the moov of the file open for reading and writing on `descriptor`. Returns
// an empty text when done, or what went wrong; a refused write is reported with errno's text.
std::string addBoxToVideoTrack(int descriptor, const std::string& box);

#endif
