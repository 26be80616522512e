// What the program under test (built with the test configuration) prints on
// standard error, piece by piece.
#pragma once

#include <string>

namespace panofetch::testing {

inline const std::string kBanner =
    "viewer.pano.example全景图下载工具--test\n"
    "==============请粘贴需要下载的全景图网站地址===============\n"
    "例如：https://viewer.pano.example/view/a1b2c3d4.html\n"
    "请输入全景图地址：";
inline const std::string kChoicePrompt =
    "==============请选择导出场景===============\n"
    "0:全部导出，{0-N}:导出某个场景。例如输入1导出第一个场景。\n"
    "请输入导出方式：";
inline const std::string kClosing = "请到如下地址进行全景图预览：\nhttps://preview.pano.example/\n";

// Messages 15 and 16 around the export of one sub-scene in an export of all.
inline std::string Downloading(const std::string& name) {
  return "-------------------->下载 " + name + " 中<--------------------\n";
}
inline std::string Downloaded(const std::string& name) { return "下载 " + name + " 完成。\n"; }

}  // namespace panofetch::testing
