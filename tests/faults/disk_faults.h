// The disk faults of an export, for disk_faults_test.cpp: those every host can
// bring about are there; each host adds its own (disk_faults_<host>.cpp).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace panofetch {

inline const std::string kFolder = "./output/N20261231";

struct DiskFault {
  std::string name;
  // Lays out the working folder; `earlier` is a good face d to leave in the
  // scene folder, or empty.
  std::function<void(const std::filesystem::path& cwd, const std::string& earlier)> prepare;
  bool keepsEarlierFace = false;
  std::string createDirReport = "";  // the folder message, or ""
  // Every face write fails: "<writeOp> <face file>: <writeCause>".
  std::string writeOp = "";
  std::string writeCause = "";
  std::string openCause = "";  // why the check cannot open a missing face
  // What holds while the export runs and ends with the returned object (a
  // limit on file sizes, say); nullptr for nothing.
  std::function<std::shared_ptr<void>()> during = nullptr;
};

// The scene folder with `earlier` as its face d.
void MakeSceneFolder(const std::filesystem::path& cwd, const std::string& earlier);

// The faults that this host alone can bring about.
std::vector<DiskFault> HostDiskFaults();

}  // namespace panofetch
