#include "console/dialogue.h"

#include <cstdint>
#include <string>
#include <vector>

#include "console/answers.h"
#include "console/dispatch.h"
#include "scene/page_reader.h"

namespace panofetch {
namespace {

// The host of an address: what stands between "://" and the next "/".
std::string HostOf(std::string_view url) {
  std::size_t start = url.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  const std::size_t end = url.find('/', start);
  return std::string(url.substr(start, end == std::string_view::npos ? end : end - start));
}

// One answer: the first word of the next line, or "" when there is none.
std::string ReadAnswer(Console& console) {
  std::optional<std::string> line = console.ReadLine();
  if (!line) return "";
  return FirstWord(*line).value_or("");
}

void Say(Console& console, const std::string& line) { console.Err(line + "\n"); }

// How the dialogue ended: its exit status, and whether it closed with the
// preview hint and its pause.
struct End {
  int status;
  bool paused = false;
};

End Converse(const Settings& settings, Runtime& runtime) {
  Console& console = runtime.console;
  Say(console, HostOf(settings.exampleSceneUrl) + "全景图下载工具--" + settings.signature);
  Say(console, "==============请粘贴需要下载的全景图网站地址===============");
  Say(console, "例如：" + settings.exampleSceneUrl);
  console.Err("请输入全景图地址：");

  const std::string url = ReadAnswer(console);
  if (url.empty()) {
    Say(console, "地址有误！");
    return {kExitOk};
  }

  Result<std::vector<Scene>> scenes = getAllScene(runtime.http, url);
  if (scenes.error.failed()) {
    Say(console, scenes.error.message());
    return {kExitStopped};
  }

  if (scenes.value.empty()) {
    Say(console, "没有找到场景！");
  } else if (scenes.value.size() > 1) {
    Say(console, "暂不支持识别多个场景！");
  } else {
    const std::vector<SubScene>& son = scenes.value.front().Son;
    Say(console, "共找到以下几个场景：");
    for (std::size_t i = 0; i < son.size(); ++i) {
      Say(console, std::to_string(i + 1) + " : " + son[i].Name);
    }
    Say(console, "==============请选择导出场景===============");
    Say(console, "0:全部导出，{0-N}:导出某个场景。例如输入1导出第一个场景。");
    console.Err("请输入导出方式：");

    const std::int64_t outputSceneMethod = ParseChoice(ReadAnswer(console)).value_or(0);
    if (outputSceneMethod != 0) {
      if (outputSceneMethod > static_cast<std::int64_t>(son.size())) {
        Say(console, "输入场景编号有误！");
        return {kExitOk};
      }
      if (outputSceneMethod < 0) {
        Say(console, "场景编号不能小于0");
        return {kExitOk};
      }
    }
    const ImageHosts hosts{settings.imageBaseUrl, settings.backupImageBaseUrl};
    Error stop = DispatchExports(runtime, hosts, outputSceneMethod, son);
    if (stop.failed()) {
      Say(console, stop.message());
      return {kExitStopped};
    }
  }

  Say(console, "请到如下地址进行全景图预览：");
  Say(console, settings.previewPageUrl);
  ReadAnswer(console);  // the closing pause; any line, or the end of input, ends it
  return {kExitOk, true};
}

}  // namespace

int RunDialogue(const Settings& settings, Runtime& runtime) {
  const End end = Converse(settings, runtime);
  // A window of the program's own closes as it ends: an end without the
  // closing pause waits for Enter all the same, so that its last words can
  // be read.
  if (!end.paused && runtime.console.OwnsWindow()) {
    Say(runtime.console, "请按回车键退出。");
    runtime.console.WaitBeforeClosing(end.status);
  }
  return end.status;
}

}  // namespace panofetch
