// The output layout: where an export puts its files, and under which names.
//
//   ./output/                      output root, made by the user
//   ./output/<name><date>/         scene folder, one per sub-scene and day
//   ./output/<name><date>/l1_b_1_1.jpg ... l1_u_1_1.jpg   face files
//   ./output/<name><date>/l1_sphere.jpg                   made by the converter
//
// Every path of the program is built here and nowhere else; the export, the
// converter hand-off and their tests take the names from here.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/host.h"

namespace panofetch {

// The face letters in the order of downloads, reports and converter arguments.
inline constexpr std::array<std::string_view, 6> locations = {"b", "d", "f", "l", "r", "u"};

inline constexpr std::string_view kOutputRoot = "./output/";
inline constexpr std::string_view kSphereImageName = "l1_sphere.jpg";

// "YYYYMMDD", zero-padded.
std::string DateStamp(const LocalDate& date);

// "l1_" + letter + "_1_1.jpg": the file name of the face `letter`.
std::string FaceFileName(std::string_view letter);

// The sub-scene name made fit to be the front part of one file-name component:
// path separators ('/' and '\'), control characters and, under Windows rules,
// < > : " | ? * become '_'. Every other name is returned exactly as it comes.
std::string SafeNameComponent(std::string_view name, HostKind host);

// Name and date as the scene folder's own name, one component that lies
// directly inside the output root: SafeNameComponent of name + date, and a
// result that would still leave the folder ("", ".", "..", and under Windows
// rules names of dots and spaces only or device names such as "NUL", "aux.1")
// is altered with '_'. Every other name is used exactly as it comes.
std::string SceneFolderName(std::string_view name, std::string_view date, HostKind host);

// "./output/" + name + date: the scene folder, for creating it and, with a
// face's file name behind a slash, for the face files. Uses SceneFolderName
// with the rules of `host`.
std::string SceneFolder(std::string_view name, std::string_view date, HostKind host = ThisHost());

// The scene folder as the converter receives it: ".\output\" + name + date + "\"
// on Windows, "./output/" + name + date + "/" elsewhere.
std::string ConverterFolder(std::string_view name, std::string_view date,
                            HostKind host = ThisHost());

}  // namespace panofetch
