// Standard input, output and error as the tool found them. A tool started with one of them
// closed would otherwise hand that number to the first file it opens, and the frames or the
// log meant for standard output would land in that file; so each closed one is opened on the
// null device before anything else, and the tool remembers that it was closed.
#ifndef VANTORIX_TOOLS_STANDARDDESCRIPTORS_H
#define VANTORIX_TOOLS_STANDARDDESCRIPTORS_H

// Opens descriptors 0, 1 and 2 that are closed on the null device. Called first in main.
void reopenClosedStandardDescriptors();

// True when descriptor 1 was closed at the start: "-o -" then has nowhere to go.
bool standardOutputWasClosed();

#endif
