// The library's log inside a GStreamer process: every message goes to GStreamer's debug log in
// the category "vantorix" (failures as warnings, progress as debug lines), never to standard
// output, which a pipeline may be writing a file to (fdsink fd=1). The failures a thread's
// renderer logged while it started are kept, so that the element's error can quote them.
#ifndef VANTORIX_GST_LIBRARYLOG_H
#define VANTORIX_GST_LIBRARYLOG_H

#include <string>

namespace vantorix::gst {

// Sends the library's log of the whole process to GStreamer's debug log; called once when the
// plugin loads, before any handle is made.
void routeLibraryLog();

// The failure messages the library logged on the calling thread since the last call, joined
// by "; " and cut short past a few hundred characters; empty when there were none.
std::string takeLibraryFailures();

}  // namespace vantorix::gst

#endif
