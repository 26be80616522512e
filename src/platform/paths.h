// Facts about the host's file names that the output layout needs.
#pragma once

namespace panofetch {

// The separator used in the folder text handed to the converter: '\' on
// Windows, '/' elsewhere.
char NativeSeparator();

// True where file names follow Windows rules (no < > : " | ? * in a name).
bool WindowsFileNames();

}  // namespace panofetch
