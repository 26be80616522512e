/*
 * Follows a scene list from the web page to records. CutSceneList finds the list's text between
 * two fixed markers, DecodeSceneList turns that text into Scene and SubScene values, and
 * getAllScene fetches a page over HTTP and delivers its scenes. Text that is malformed as a whole
 * gives an empty list, while a bad value inside well-formed text empties only its own field. Tests
 * assert the sizes before they index, so that a short list fails cleanly.
 */
#include "scene/page_reader.h"

#include <gtest/gtest.h>

#include "testing/http_server.h"

namespace panofetch {
namespace {

// The start marker is 12 bytes long, so the cut begins at 11 + 12 = 23. It keeps the first four
// bytes of the end marker, which close the list, and drops "};": it ends at 50 + 4 = 54, which
// makes 31 bytes.
TEST(CutSceneListTest, WorkedExampleOffsets) {
  // Start marker at offset 11, end marker at offset 50, 56 bytes in all.
  const std::string page = "<script>a=[}],jsonList:[{\"id\":12,\"son\":[{\"name\":\"\"}]}]};";
  ASSERT_EQ(page.size(), 56u);
  ASSERT_EQ(page.find("}],jsonList:"), 11u);
  ASSERT_EQ(page.find("}]}]};"), 50u);
  // The result is a view into the page, so the page must outlive it.
  std::optional<std::string_view> json = CutSceneList(page);
  ASSERT_TRUE(json);
  EXPECT_EQ(json->size(), 31u);
  EXPECT_EQ(*json, page.substr(23, 31));
  EXPECT_EQ(json->substr(json->size() - 4), "}]}]");
}

// The cut only looks for the markers and does not check what lies between them: "AAAA}]}]" is
// returned as it stands. Without both markers, in order, there is no result.
TEST(CutSceneListTest, MarkersChooseTheText) {
  const struct {
    std::string page;
    std::optional<std::string> json;
  } cases[] = {
      {"x}],jsonList:[{\"son\":[{}]}]}]};y", "[{\"son\":[{}]}]}]"},
      // The first start marker wins; so does the first end marker behind it.
      {"}],jsonList:AAAA}]}]};}],jsonList:BBBB}]}]};", "AAAA}]}]"},
      // An end marker before the start marker is never taken.
      {"}]}]};..}],jsonList:[1]}]}]};", "[1]}]}]"},
      {"no markers at all", std::nullopt},
      {"}],jsonList:[{\"son\":[]}]", std::nullopt},
      {"}]}]}; and then }],jsonList:[]", std::nullopt},
      {"}],JSONLIST:[]}]}]};", std::nullopt},  // bytes compare exactly
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> json = CutSceneList(c.page);
    EXPECT_EQ(json ? std::optional<std::string>(std::string(*json)) : std::nullopt, c.json)
        << "page: " << c.page;
  }
}

TEST(DecodeSceneListTest, OneSceneWithTwoSubScenesInPageOrder) {
  std::vector<Scene> scenes = DecodeSceneList(R"([{"id":7,"name":"馆","son":[
      {"name":"大厅","groupid":3,"sceneid":"s1","pano2sceneid":"p1","preview":"/a/thumb.jpg","hide":1},
      {"name":"Hall 2","preview":"/b/thumb.jpg"}]}])");
  ASSERT_EQ(scenes.size(), 1u);
  EXPECT_EQ(scenes[0].Id, 7);
  EXPECT_EQ(scenes[0].Name, "馆");
  ASSERT_EQ(scenes[0].Son.size(), 2u);
  const SubScene& first = scenes[0].Son[0];
  EXPECT_EQ(first.Name, "大厅");
  EXPECT_EQ(first.Groupid, 3);
  EXPECT_EQ(first.Sceneid, "s1");
  EXPECT_EQ(first.Pano2Sceneid, "p1");
  EXPECT_EQ(first.Preview, "/a/thumb.jpg");
  EXPECT_EQ(first.Hide, 1);
  EXPECT_EQ(scenes[0].Son[1].Name, "Hall 2");
  EXPECT_EQ(scenes[0].Son[1].Preview, "/b/thumb.jpg");
}

// One error anywhere empties the whole result; the records before it are not kept. Valid JSON that
// is not a list is treated the same way.
TEST(DecodeSceneListTest, MalformedOrNonListTextGivesNothing) {
  using namespace std::string_literals;
  for (const std::string& text : {
           R"([{"son":[{"name":"a"},]}])"s,       // trailing comma
           R"([{"son":[{"name":"a}]}])"s,         // unclosed text
           "[{\"son\":[{\"name\":\"a\tb\"}]}]"s,  // control character inside a text
           R"([{"son":[]}] extra)"s,
           R"({"son":[]})"s,
           R"("text")"s,
           // A NUL is no white space, wherever it stands; the JSON library
           // would take it for the end of the text.
           "[{\"son\":[{\"name\":\"a\",\"preview\":\"/p/a/thumb.jpg\"}]}]\0junk}]}]"s,
           "[{\"son\":[{\"name\":\"a\"}]}]\0"s,
           "\0[{\"son\":[]}]"s,
           "[{\"son\":[{\"name\":\"a\0b\"}]}]"s,
       }) {
    EXPECT_TRUE(DecodeSceneList(text).empty()) << text;
  }
  // The brackets balance, so it is the depth of nesting alone that makes the decoder give nothing.
  std::string deep = std::string(10001, '[') + std::string(10001, ']');
  EXPECT_TRUE(DecodeSceneList(deep).empty());
}

// Keys with no matching field are skipped, along with whatever is nested in them. The escape in
// the last key is resolved before the key is compared.
TEST(DecodeSceneListTest, KeysMatchExactlyOrWithoutCase) {
  std::vector<Scene> scenes = DecodeSceneList(
      R"([{"SON":[{"NAME":"a","Preview":"p","extra":{"x":[1,2]},"\u017Fceneid":"s"}],"other":1}])");
  ASSERT_EQ(scenes.size(), 1u);
  ASSERT_EQ(scenes[0].Son.size(), 1u);
  EXPECT_EQ(scenes[0].Son[0].Name, "a");
  EXPECT_EQ(scenes[0].Son[0].Preview, "p");
  EXPECT_EQ(scenes[0].Son[0].Sceneid, "s");  // LONG S folds to s
}

// An integer field takes only a number written as an integer within 64 bits: 1.0 and 1e3 give 0
// although their values are whole, and so does 9223372036854775808, one above the maximum. List
// elements that are no records keep their place as empty ones, hence 5 sub-scenes and 4 scenes.
TEST(DecodeSceneListTest, WrongKindsEmptyOnlyTheirField) {
  std::vector<Scene> scenes = DecodeSceneList(R"([
      {"id":"7","name":5,"son":[
        {"name":"a","sceneid":12,"groupid":1.0,"hide":true,"preview":"p"},
        {"name":"b","groupid":1e3,"hide":9223372036854775808,"pano2sceneid":null},
        42,
        null,
        {"name":"c","groupid":-9223372036854775808}]},
      {"son":null},
      {"son":{"name":"x"}},
      false])");
  ASSERT_EQ(scenes.size(), 4u);
  EXPECT_EQ(scenes[0].Id, 0);
  EXPECT_EQ(scenes[0].Name, "");
  ASSERT_EQ(scenes[0].Son.size(), 5u);
  EXPECT_EQ(scenes[0].Son[0].Name, "a");
  EXPECT_EQ(scenes[0].Son[0].Preview, "p");
  EXPECT_EQ(scenes[0].Son[0].Sceneid, "");
  EXPECT_EQ(scenes[0].Son[0].Groupid, 0);
  EXPECT_EQ(scenes[0].Son[0].Hide, 0);
  EXPECT_EQ(scenes[0].Son[1].Groupid, 0);
  EXPECT_EQ(scenes[0].Son[1].Hide, 0);
  EXPECT_EQ(scenes[0].Son[2].Name, "");  // a number where a record belongs
  EXPECT_EQ(scenes[0].Son[3].Name, "");
  EXPECT_EQ(scenes[0].Son[4].Groupid, INT64_MIN);
  EXPECT_TRUE(scenes[1].Son.empty());
  EXPECT_TRUE(scenes[2].Son.empty());
  EXPECT_EQ(scenes[3].Name, "");
}

// A number too large for any numeric type must not spoil the text around it: "groupid":-1e400
// gives 0 while the name and preview beside it survive. The same goes for keys that match no
// field, such as "x".
TEST(DecodeSceneListTest, NumbersBeyondAnyRangeEmptyOnlyTheirField) {
  std::vector<Scene> scenes = DecodeSceneList(R"([
      {"id":1e999,"x":1E+400,"son":[
        {"name":"a","groupid":-1e400,"hide":1e-999,"preview":"p"},
        {"name":"b","groupid":100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000,"hide":-9223372036854775809},
        {"name":"c","groupid":-0,"hide":9223372036854775807,"extra":[-0.0e-0,123456789e99999]}]}])");
  ASSERT_EQ(scenes.size(), 1u);
  EXPECT_EQ(scenes[0].Id, 0);
  ASSERT_EQ(scenes[0].Son.size(), 3u);
  EXPECT_EQ(scenes[0].Son[0].Name, "a");
  EXPECT_EQ(scenes[0].Son[0].Preview, "p");
  EXPECT_EQ(scenes[0].Son[0].Groupid, 0);
  EXPECT_EQ(scenes[0].Son[0].Hide, 0);
  EXPECT_EQ(scenes[0].Son[1].Name, "b");
  EXPECT_EQ(scenes[0].Son[1].Groupid, 0);
  EXPECT_EQ(scenes[0].Son[1].Hide, 0);
  EXPECT_EQ(scenes[0].Son[2].Name, "c");
  // The largest 64-bit value is still taken exactly, while -9223372036854775809 in the record
  // before, one below the minimum, gives 0.
  EXPECT_EQ(scenes[0].Son[2].Hide, INT64_MAX);
  // Numbers stay numbers: malformed ones still make the text malformed.
  for (const char* text : {R"([{"id":01}])", R"([{"id":1.}])", R"([{"id":-}])", R"([{"id":1e}])",
                           R"([{"id":.5}])", R"([{"id":+1}])", R"([{"id":1e999x}])"}) {
    EXPECT_TRUE(DecodeSceneList(text).empty()) << text;
  }
}

TEST(DecodeSceneListTest, SmallDetailsOfTheText) {
  const struct {
    const char* what;
    std::string json;
    // 0 means that the text was refused as malformed, so there is no sub-scene whose name could be
    // checked.
    std::size_t scenes;
    std::string firstName;  // of the first sub-scene
  } cases[] = {
      {"a byte-order mark is no white space", "\xEF\xBB\xBF[{\"son\":[{\"name\":\"a\"}]}]", 0, ""},
      {"white space around the list", " \t\r\n[{\"son\":[{\"name\":\"a\"}]}]\n", 1, "a"},
      {"the last key that matches a field counts",
       R"([{"son":[{"name":"a","NAME":"b","name":"c"}]}])", 1, "c"},
      {"an exact key does not outrank a later loose one", R"([{"son":[{"name":"a","Name":"b"}]}])",
       1, "b"},
      {"a repeated son list: the last one", R"([{"son":[{"name":"a"}],"Son":[{"name":"b"}]}])", 1,
       "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Scene> scenes = DecodeSceneList(c.json);
    ASSERT_EQ(scenes.size(), c.scenes);
    if (c.scenes > 0) {
      ASSERT_EQ(scenes[0].Son.size(), 1u);
      EXPECT_EQ(scenes[0].Son[0].Name, c.firstName);
    }
  }
}

// What cannot be decoded becomes U+FFFD and the text around it stays. An unpaired surrogate escape
// gives one such character; the three raw bytes of an encoded surrogate give three, one for each
// byte.
TEST(DecodeSceneListTest, TextsResolveEscapesAndMendBadCharacters) {
  const struct {
    std::string jsonName;
    // Some literals are split because a hex escape takes in every hex digit that follows: "\xBDb"
    // would be read as a single escape.
    std::string name;
  } cases[] = {
      {R"(\u5927\u5385)", "大厅"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},  // a surrogate pair joined
      {R"(a\ud800b)",
       "a\xEF\xBF\xBD"
       "b"},                          // unpaired high surrogate
      {R"(\udc00)", "\xEF\xBF\xBD"},  // unpaired low surrogate
      {R"(\ud800\u0041)",
       "\xEF\xBF\xBD"
       "A"},
      {"x\xFFy", "x\xEF\xBF\xBDy"},                              // a byte that is not UTF-8
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {R"(q\"\\\/\n)", "q\"\\/\n"},
  };
  for (const auto& c : cases) {
    // The name is put between the quotes unescaped, so the decoder sees the escapes of the raw
    // strings as JSON and bytes such as \xFF as they are.
    std::vector<Scene> scenes = DecodeSceneList("[{\"son\":[{\"name\":\"" + c.jsonName + "\"}]}]");
    ASSERT_EQ(scenes.size(), 1u) << c.jsonName;
    ASSERT_EQ(scenes[0].Son.size(), 1u) << c.jsonName;
    EXPECT_EQ(scenes[0].Son[0].Name, c.name) << c.jsonName;
  }
}

using testing::HttpReply;
using testing::HttpRequest;
using testing::HttpServer;

// The text before the list ends in "}]" because the start marker includes those two characters.
const char kPage[] =
    "<html><script>var d={a:[{}],jsonList:[{\"id\":1,\"son\":[{\"name\":\"one\","
    "\"preview\":\"/p/1/thumb.jpg\"},{\"name\":\"two\",\"preview\":\"/p/2/thumb.jpg\"}]}]};"
    "</script></html>";

// The body alone decides: a page sent with status 500 is read like any other, and a gzip body is
// unpacked first.
TEST(GetAllSceneTest, ReadsThePageWhateverItsStatusAndEncoding) {
  HttpServer server([](const HttpRequest& r) {
    HttpReply reply;
    reply.body = kPage;
    if (r.path == "/500") reply.status = 500;
    if (r.path == "/gz") reply.gzip = true;
    if (r.path == "/none") reply.body = "<html>nothing here</html>";
    return reply;
  });
  auto http = NewHttpClient();
  for (const char* path : {"/plain", "/500", "/gz"}) {
    Result<std::vector<Scene>> scenes = getAllScene(*http, server.BaseUrl() + path);
    ASSERT_TRUE(scenes.error.ok()) << scenes.error.message();
    ASSERT_EQ(scenes.value.size(), 1u) << path;
    ASSERT_EQ(scenes.value[0].Son.size(), 2u) << path;
    EXPECT_EQ(scenes.value[0].Son[1].Name, "two");
    EXPECT_EQ(scenes.value[0].Son[1].Preview, "/p/2/thumb.jpg");
  }
  // A page without a list is no error, just an empty result, so callers must check the list as
  // well as the error.
  Result<std::vector<Scene>> none = getAllScene(*http, server.BaseUrl() + "/none");
  EXPECT_TRUE(none.error.ok());
  EXPECT_TRUE(none.value.empty());
}

}  // namespace
}  // namespace panofetch
