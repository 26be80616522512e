// What the program under test (built with the test configuration) prints on
// standard error, piece by piece, each named by what it says.
#pragma once

#include <string>

namespace panofetch::testing {

// The banner, the example address and the address prompt.
inline const std::string kBanner =
    "viewer.pano.example全景图下载工具--test\n"
    "==============请粘贴需要下载的全景图网站地址===============\n"
    "例如：https://viewer.pano.example/view/a1b2c3d4.html\n"
    "请输入全景图地址：";
inline const std::string kBadAddress = "地址有误！\n";
inline const std::string kNoSceneFound = "没有找到场景！\n";
inline const std::string kSeveralScenes = "暂不支持识别多个场景！\n";
// Heads the numbered list of sub-scenes, "1 : <name>" a line.
inline const std::string kListHeading = "共找到以下几个场景：\n";
inline const std::string kChoicePrompt =
    "==============请选择导出场景===============\n"
    "0:全部导出，{0-N}:导出某个场景。例如输入1导出第一个场景。\n"
    "请输入导出方式：";
inline const std::string kChoiceOutOfRange = "输入场景编号有误！\n";
inline const std::string kNegativeChoice = "场景编号不能小于0\n";
// The preview page's address, before the closing pause.
inline const std::string kClosing = "请到如下地址进行全景图预览：\nhttps://preview.pano.example/\n";

// The lines around the export of one sub-scene in an export of all.
inline std::string ProgressLine(const std::string& name) {
  return "-------------------->下载 " + name + " 中<--------------------\n";
}
inline std::string CompletionLine(const std::string& name) { return "下载 " + name + " 完成。\n"; }

}  // namespace panofetch::testing
