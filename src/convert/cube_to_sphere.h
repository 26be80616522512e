// The hand-off of a scene folder's six faces to the converter script, which
// joins them into the sphere image "l1_sphere.jpg" in the same folder, and the
// opening of that folder for the user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/host.h"
#include "platform/process.h"

namespace panofetch {

// `dirUrl` + face file name for each face letter, in the order b d f l r u.
// REQUIRES: `dirUrl` ends in a separator (the converter's form of the scene
// folder).
std::vector<std::string> ConverterFacePaths(const std::string& dirUrl);

// How `host` runs the converter script on the six face paths. On Windows:
// cmd.exe, "/C", "module\cube2sphere.bat" and the face paths, with a command
// line on which cmd.exe takes every face path literally (BatchCommandArgs);
// this fails for a path that holds a double quote, CR, LF or NUL. Elsewhere:
// sh, "module/cube2sphere.sh" and the face paths.
Result<Command> ConverterCommand(const std::vector<std::string>& facePaths, HostKind host);

// How `host` shows `dirUrl` to the user: the program named "start" on
// Windows, xdg-open elsewhere, with `dirUrl` as the one argument.
Command FolderOpenerCommand(const std::string& dirUrl, HostKind host);

// Whether the converter's output names the sphere image: "l1_sphere.jpg",
// byte for byte and case-sensitive, anywhere in it.
bool NamesSphereImage(std::string_view commandResult);

// "exit status 3"; from 65536 on in lowercase hex, "exit status 0xc0000005".
std::string ExitStatusText(std::uint32_t exitCode);

// Runs the converter script on the faces of `dirUrl` and waits for it. After
// exit code 0 the folder is opened when the output names the sphere image;
// whether that works is not reported. Returns a failure, which the caller
// must treat as the end of the program, when the interpreter cannot be found
// or started (the runner's text) or the run ends with another exit code
// ("exit status N"). The face files are not looked at.
Error CubeToSphere(ProcessRunner& runner, const std::string& dirUrl, HostKind host = ThisHost());

}  // namespace panofetch
