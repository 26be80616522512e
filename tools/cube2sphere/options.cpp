/*
 * Turns the argument list into a ParsedArgs in one pass: options are stored as they are met, while
 * other arguments collect in a list whose length is checked only after the loop. The first mistake
 * ends the pass with kUsageError and a message, and a help option ends it with kHelp, whatever
 * follows. A repeated option overwrites the earlier value.
 */
#include "options.h"

#include <charconv>
#include <optional>

namespace cube2sphere {

namespace {

// Accepts only text that is a number from end to end: "12px" stops early, "+5" and empty text do
// not parse, and a value too large for int sets ec, so all of them give nullopt.
std::optional<int> ParseInt(std::string_view text, int min, int max) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

// Largest side a baseline JPEG can have.
constexpr int kMaxWidth = 65500;

}  // namespace

ParsedArgs ParseArgs(const std::vector<std::string>& args,
                     std::filesystem::path (*toPath)(const std::string&)) {
  ParsedArgs parsed;
  Options& o = parsed.options;
  std::vector<std::string> faces;
  // Returns a copy of parsed, so a caller also gets the options stored before the mistake.
  auto fail = [&](std::string message) {
    parsed.outcome = ParseOutcome::kUsageError;
    parsed.error = std::move(message);
    return parsed;
  };
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An empty argument or a lone "-" counts as a face, and after "--" so does a name such as
    // "-x.jpg".
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      faces.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      parsed.outcome = ParseOutcome::kHelp;
      return parsed;
    }
    // Every other option takes a value, as "--name value" or "--name=value".
    std::string name = a, value;
    const std::size_t eq = a.find('=');
    // Splits at the first '=', so "--output=a=b.jpg" gives the value "a=b.jpg". Short options are
    // not split: "-o=x" stays whole and ends as an error.
    if (eq != std::string::npos && a.rfind("--", 0) == 0) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // Takes the next argument even if it starts with a dash, and steps past it: in "--width
      // --quality" the value is "--quality", which ParseInt refuses.
      value = args[++i];
    } else {
      return fail("option " + a + " needs a value");
    }
    if (name == "-o" || name == "--output") {
      if (value.empty()) return fail("option " + name + " needs a file name");
      o.output = toPath(value);
    } else if (name == "--width") {
      // The lower bound of 2 keeps the height, half the width, at 1 or more.
      const auto n = ParseInt(value, 2, kMaxWidth);
      if (!n) return fail("--width wants a whole number from 2 to 65500, not \"" + value + "\"");
      o.width = *n;
    } else if (name == "--quality") {
      const auto n = ParseInt(value, 1, 100);
      if (!n) return fail("--quality wants a whole number from 1 to 100, not \"" + value + "\"");
      o.quality = *n;
    } else if (name == "--interp") {
      const auto interp = ParseInterp(value);
      if (!interp) {
        return fail("--interp wants nearest, bilinear or bicubic, not \"" + value + "\"");
      }
      o.interp = *interp;
    } else if (name == "--sampling") {
      if (value == "420") {
        o.sampling = Sampling::k420;
      } else if (value == "444") {
        o.sampling = Sampling::k444;
      } else {
        return fail("--sampling wants 420 or 444, not \"" + value + "\"");
      }
    } else if (name == "--threads") {
      const auto n = ParseInt(value, 1, 256);
      if (!n) return fail("--threads wants a whole number from 1 to 256, not \"" + value + "\"");
      o.threads = *n;
    } else {
      return fail("unknown option \"" + name + "\"");
    }
  }
  if (faces.size() != kFaceCount) {
    return fail("expected 6 face files (b d f l r u), got " + std::to_string(faces.size()));
  }
  // The arguments come in the order of the Face values, so the position serves directly as the
  // face index.
  for (int f = 0; f < kFaceCount; ++f) o.faces[f] = toPath(faces[f]);
  parsed.outcome = ParseOutcome::kRun;
  return parsed;
}

// Ranges and defaults are spelled out as plain text here, so a change to them elsewhere has to be
// repeated by hand.
std::string HelpText() {
  return std::string(kUsage) +
         "\n\n"
         "Joins the six cube faces of a panorama, given in the order back, down,\n"
         "front, left, right, up, into one equirectangular (2:1) JPEG that 360°\n"
         "viewers recognise, and prints the path of that image.\n"
         "\n"
         "  -o FILE        output file (default: l1_sphere.jpg beside the faces)\n"
         "  --width N      output width; the height is half of it (default: 4 x face size)\n"
         "  --quality Q    JPEG quality 1-100 (default: 92)\n"
         "  --interp I     nearest, bilinear or bicubic (default: bicubic)\n"
         "  --sampling C   chroma at half size (420, the default) or full size (444)\n"
         "  --threads N    worker threads (default: all cores)\n"
         "  -h, --help     this text\n"
         "\n"
         "A face that is missing or cannot be decoded is filled with grey.\n"
         "Exit codes: 0 done (also when no face could be read: then nothing is\n"
         "written), 1 the output could not be written, 2 wrong usage.\n";
}

}  // namespace cube2sphere
