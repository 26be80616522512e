/*
 * Maps the chosen number to ParserData runs; these report single-face trouble themselves, so the
 * only error passing through here is a failed converter run.
 */
#include "console/dispatch.h"

namespace panofetch {

Error DispatchExports(Runtime& runtime, const ImageHosts& hosts, std::int64_t outputSceneMethod,
                      const std::vector<SubScene>& son) {
  if (outputSceneMethod > 0) {
    // Choice 1 reads son[0]; a number above son.size() would index past the end.
    const SubScene& chosen = son[static_cast<std::size_t>(outputSceneMethod - 1)];
    return ParserData(runtime, hosts, chosen.Name, chosen.Preview);
  }
  for (const SubScene& subScene : son) {
    runtime.console.Err("-------------------->下载 " + subScene.Name +
                        " 中<--------------------\n");
    Error stop = ParserData(runtime, hosts, subScene.Name, subScene.Preview);
    // Leaves before the completion line and the remaining sub-scenes.
    if (stop.failed()) return stop;
    runtime.console.Err("下载 " + subScene.Name + " 完成。\n");
  }
  return {};
}

}  // namespace panofetch
