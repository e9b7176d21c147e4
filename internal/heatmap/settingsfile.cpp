// settingsfile.cpp: the table of settings, the settings file and the copied command.
#include "internal/heatmap/settingsfile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unordered_map>

#include "internal/heatmap/file.h"

namespace heatmap {

namespace {

// The shortest text that reads back as `value`: 30, 2.5.
std::string numberText(double value) {
  // The shortest form of a double takes at most 24 characters, so the buffer holds any value.
  // to_chars ignores the locale, so the decimal point is a '.' everywhere.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// A whole number of `step`s from `low` to `high`, as decimal text. With `zeroToo`, 0 is taken
// as well: the setting's "automatic".
template <typename T>
settingField number(std::string_view key, T Settings::*field, double low, double high,
                    std::string_view needs, std::string_view valueName, std::string_view help,
                    double step = 1, bool zeroToo = false) {
  return {.key = key,
          .type = settingField::kind::number,
          .help = help,
          .needs = needs,
          .valueName = valueName,
          .text = [field](const Settings& s) { return numberText(double(s.*field)); },
          .set =
              [field, low, high, step, zeroToo](Settings& s, std::string_view text) {
                double value = 0;
                const auto [end, ec] =
                    std::from_chars(text.data(), text.data() + text.size(), value);
                // from_chars stops at the first character it can't use: "30pt" yields 30 with
                // `end` at the 'p', and this comparison turns that down. Leading spaces and a '+'
                // already fail in `ec`.
                if (ec != std::errc() || end != text.data() + text.size()) return false;
                // Zero is tested ahead of the range because it lies below `low` where it is
                // allowed: limit runs from 1 and groups from 2.
                if (zeroToo && value == 0) {
                  s.*field = T(0);  // not -0
                  return true;
                }
                // Written as a negated "within" so that NaN, which from_chars reads from "nan",
                // fails too: both comparisons are false for it.
                if (!(value >= low && value <= high)) return false;
                // Steps are counted from `low`, not from 0. For limit (low 1, step 0.5), 2.5
                // leaves fmod(1.5, 0.5) = 0 and is taken, while 2.25 leaves 0.25 and is refused.
                // The exact test against 0 suits steps that binary holds exactly, such as 1 and
                // 0.5; 0.1 would not do.
                if (std::fmod(value - low, step) != 0) return false;
                s.*field = T(value);
                return true;
              }};
}

settingField onOff(std::string_view key, bool Settings::*field, std::string_view help) {
  return {.key = key,
          .type = settingField::kind::onOff,
          .help = help,
          .needs = "true 或 false",
          .valueName = {},
          .text = [field](const Settings& s) { return std::string(s.*field ? "true" : "false"); },
          .set =
              [field](Settings& s, std::string_view text) {
                if (text != "true" && text != "false") return false;
                s.*field = text == "true";
                return true;
              }};
}

// One of a few names; `text` tells which one the settings are at, `set` sets them to one.
settingField choice(std::string_view key, std::initializer_list<std::string_view> names,
                    std::string_view needs, std::string_view valueName, std::string_view help,
                    std::function<std::string(const Settings&)> text,
                    std::function<void(Settings&, std::string_view)> set) {
  // The array behind an initializer_list ends with the call, while the `set` lambda outlives it,
  // so the names are copied here. The characters they view must last as long as the table; the
  // rows pass string literals.
  std::vector<std::string_view> allowed(names);
  return {.key = key,
          .type = settingField::kind::choice,
          .help = help,
          .needs = needs,
          .valueName = valueName,
          .text = std::move(text),
          .set = [allowed, set = std::move(set)](Settings& s, std::string_view name) {
            // The caller's `set` runs only with a name from the list, so the rows' own lambdas
            // need no case for an unknown name.
            for (std::string_view one : allowed) {
              if (one == name) {
                set(s, name);
                return true;
              }
            }
            return false;
          }};
}

// Free text of at most `most` printable ASCII characters.
settingField text(std::string_view key, shortText Settings::*field, size_t most,
                  std::string_view needs, std::string_view valueName, std::string_view help) {
  return {.key = key,
          .type = settingField::kind::text,
          .help = help,
          .needs = needs,
          .valueName = valueName,
          .text = [field](const Settings& s) { return (s.*field).str(); },
          .set =
              [field, most](Settings& s, std::string_view text) {
                if (text.size() > most) return false;
                for (char c : text) {
                  // Bytes of a multi-byte UTF-8 character fail whether char is signed or not:
                  // signed they are negative and below ' ', unsigned they are above '~'.
                  if (c < ' ' || c > '~') return false;
                }
                s.*field = shortText(text);
                return true;
              }};
}

// The names of the colour scales, in the order of Palette.
constexpr std::string_view paletteKeys[] = {"default", "centred", "blue-orange", "purple-green",
                                            "viridis"};
// The palette row turns a Palette into an index of this array and an index back into a Palette, so
// the two must have equal length. The assertion can't see a changed order, which would swap names
// silently.
static_assert(std::size(paletteKeys) == paletteCount);

// The rows are built on the first call and then stay unchanged until the program ends, so spans
// and pointers into them remain valid. Their order is also the order of keys in settingsJSON, of
// options in renderCommand and of the value checks in parseSettings.
const std::vector<settingField>& table() {
  static const std::vector<settingField> fields = {
      number("gap", &Settings::Gap, leastGap, mostGap, "15 到 90 之间的整数", "DEG",
             "缺口角度，度（默认 30）"),
      number("column_label_max", &Settings::LabelSize, leastLabelSize, mostLabelSize,
             "5 到 12 之间的整数", "PT", "列名字号上限，pt（默认 7）"),
      number("row_label_size", &Settings::RowLabelSize, leastRowLabelSize, mostRowLabelSize,
             "4 到 16 之间的整数", "PT", "行名字号，pt（默认 16）"),
      choice(
          "row_labels", {"all", "chosen", "none"}, "all、chosen 或 none", "all|chosen|none",
          "写出哪些行名：全部、所选（--label）或不写（默认 all）",
          [](const Settings& s) {
            // Two flags share one key. ChosenOnly counts only while RowLabels is on, so "none" is
            // written whatever ChosenOnly holds.
            return std::string(!s.RowLabels ? "none" : s.ChosenOnly ? "chosen" : "all");
          },
          [](Settings& s, std::string_view name) {
            s.RowLabels = name != "none";
            s.ChosenOnly = name == "chosen";
          }),
      onOff("tree", &Settings::Tree, "聚类树"),
      onOff("legend", &Settings::Legend, "图例"),
      choice(
          "palette",
          {paletteKeys[0], paletteKeys[1], paletteKeys[2], paletteKeys[3], paletteKeys[4]},
          "default、centred、blue-orange、purple-green 或 viridis",
          "default|centred|blue-orange|purple-green|viridis", "配色（默认 default）",
          [](const Settings& s) { return std::string(paletteKeys[int(s.Scale)]); },
          [](Settings& s, std::string_view name) {
            // The distance from the start is the enum value: "viridis" is at 4 and becomes
            // Palette(4). `choice` has already matched the name, so find doesn't run off the end.
            s.Scale = Palette(std::find(std::begin(paletteKeys), std::end(paletteKeys), name) -
                              std::begin(paletteKeys));
          }),
      number("limit", &Settings::Limit, 1, 5, "0（自动）或 1 到 5 之间、以 0.5 为步长的数", "L",
             "色阶范围 ±L；0 为自动（默认 0）", 0.5, true),
      text("legend_title", &Settings::LegendTitle, 12, "至多 12 个可打印 ASCII 字符", "TEXT",
           "图例标题（默认 Exp）"),
      choice(
          "missing", {"mean", "grey"}, "mean 或 grey", "mean|grey",
          "缺失值按行均值着色，或以灰色显示（默认 mean）",
          [](const Settings& s) { return std::string(s.ShowMissing ? "grey" : "mean"); },
          [](Settings& s, std::string_view name) { s.ShowMissing = name == "grey"; }),
      number("groups", &Settings::Groups, 2, 15, "0（自动）或 2 到 15 之间的整数", "N",
             "分组数；0 为自动（默认 0）", 1, true),
      onOff("group_ring", &Settings::GroupRing, "分组环"),
      onOff("highlight", &Settings::Highlight, "所选行的高亮"),
  };
  return fields;
}

Error refusal(std::string_view what, std::string_view needs) {
  return Error(std::string(what) + " 需要 " + std::string(needs) + "。");
}

}  // namespace

std::string settingField::option() const {
  std::string name = "--" + std::string(key);
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return name;
}

std::span<const settingField> settingFields() { return table(); }

const settingField* findSetting(std::string_view key) {
  for (const settingField& field : table()) {
    if (field.key == key) return &field;
  }
  return nullptr;
}

constexpr std::string_view labelsKey = "labels";

std::string settingsJSON(const Settings& settings, const std::vector<std::string>& labels) {
  // ordered_json keeps the order of insertion; nlohmann::json would sort the keys by name.
  nlohmann::ordered_json file;
  file["format"] = settingsFormat;
  file["version"] = settingsVersion;
  for (const settingField& field : table()) {
    const std::string text = field.text(settings);
    switch (field.type) {
      case settingField::kind::number:
        // Text the reader accepts is JSON's number syntax too.
        file[std::string(field.key)] = nlohmann::ordered_json::parse(text);
        break;
      case settingField::kind::onOff:
        file[std::string(field.key)] = text == "true";
        break;
      case settingField::kind::choice:
      case settingField::kind::text:
        file[std::string(field.key)] = text;
        break;
    }
  }
  file[std::string(labelsKey)] = labels;
  return file.dump(2) + "\n";
}

// The checks run from the coarse to the fine and the first failure is returned. The version comes
// before the unknown keys so that a file of another version is refused for its version, not for
// keys this one doesn't know.
std::expected<settingsFile, Error> parseSettings(std::string_view text) {
  nlohmann::json file;
  try {
    file = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    return std::unexpected(
        Error("设置文件不是有效的 JSON（第 " + std::to_string(e.byte) + " 字节处）。"));
  }
  const auto format = file.is_object() ? file.find("format") : file.end();
  // The order of the tests matters: a document that is no object, or has no "format", must stop
  // the || before the end iterator is dereferenced.
  if (!file.is_object() || format == file.end() || *format != settingsFormat) {
    return std::unexpected(
        Error(R"(不是 Spindrel 绘图设置文件：需要 "format": "spindrel-settings"。)"));
  }
  const auto version = file.find("version");
  if (version == file.end() || !version->is_number_integer()) {
    return std::unexpected(Error("设置文件需要整数 \"version\"。"));
  }
  if (*version != settingsVersion) {
    return std::unexpected(Error("不支持设置文件版本 " + version->dump() + "，本程序读取版本 " +
                                 std::to_string(settingsVersion) + "。"));
  }
  std::string unknown;
  // nlohmann::json keeps its keys sorted by byte, so the names are listed in that order and not
  // the file's: "Tree" comes before "colour", as capitals sort first.
  for (const auto& [key, value] : file.items()) {
    if (key == "format" || key == "version" || key == labelsKey || findSetting(key)) continue;
    unknown += (unknown.empty() ? "" : "、") + key;
  }
  if (!unknown.empty())
    return std::unexpected(Error("设置文件含有未知的设置项：" + unknown + "。"));

  settingsFile read;
  Settings& settings = read.settings;
  if (const auto labels = file.find(std::string(labelsKey)); labels != file.end()) {
    // `names` turns false for good at the first thing that isn't right. A value that is no array
    // is replaced by an empty one for the loop, since nlohmann::json would also iterate over a
    // string, as a single element.
    bool names = labels->is_array();
    for (const auto& name : names ? *labels : nlohmann::json::array()) {
      names = names && name.is_string();
      if (names) read.labels.push_back(name.get<std::string>());
    }
    if (!names) return std::unexpected(Error("设置项 labels 需要行名字符串的数组。"));
  }
  for (const settingField& field : table()) {
    const auto value = file.find(std::string(field.key));
    if (value == file.end()) continue;
    const std::string what = "设置项 " + std::string(field.key);
    std::string given;
    switch (field.type) {
      case settingField::kind::number:
        if (!value->is_number()) return std::unexpected(refusal(what, field.needs));
        given = value->is_number_float() ? numberText(value->get<double>()) : value->dump();
        break;
      case settingField::kind::onOff:
        if (!value->is_boolean()) return std::unexpected(refusal(what, field.needs));
        given = value->dump();
        break;
      case settingField::kind::choice:
      case settingField::kind::text:
        if (!value->is_string()) return std::unexpected(refusal(what, field.needs));
        given = value->get<std::string>();
        break;
    }
    if (!field.set(settings, given)) {
      return std::unexpected(
          Error(what + " 需要 " + std::string(field.needs) + "，而不是 " + value->dump() + "。"));
    }
  }
  return read;
}

std::expected<settingsFile, Error> readSettings(std::string_view path) {
  const std::string name(path);
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (!file) return std::unexpected(systemError("open", name, errno));
  std::string text;
  char buffer[4096];
  // A settings file is a few hundred bytes; anything much larger is not one.
  while (size_t got = std::fread(buffer, 1, sizeof buffer, file)) {
    text.append(buffer, got);
    // The cap is 1 MiB, tested after each block is appended, so at most one block beyond it is
    // held. Whatever was read by then goes to parseSettings.
    if (text.size() > (1 << 20)) break;
  }
  // fread returns 0 both at the end and on an error; ferror tells them apart.
  const bool failed = std::ferror(file);
  // fclose may change errno, so the code is kept first.
  const int code = errno;
  std::fclose(file);
  if (failed) return std::unexpected(systemError("read", name, code));
  return parseSettings(text);
}

std::expected<void, Error> saveSettings(const Settings& settings,
                                        const std::vector<std::string>& labels,
                                        std::string_view path) {
  return replaceFile(path, settingsJSON(settings, labels));
}

std::vector<std::string> chosenNames(const std::vector<std::string>& rows,
                                     const std::vector<int64_t>& chosen) {
  std::vector<std::string> names;
  for (int64_t row : chosen) {
    if (row >= 0 && size_t(row) < rows.size()) names.push_back(rows[size_t(row)]);
  }
  return names;
}

namespace {

// Row names are printable ASCII.
std::string folded(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

std::vector<int64_t> namedRows(const std::vector<std::string>& rows,
                               const std::vector<std::string>& labels,
                               std::vector<std::string>* missing) {
  // The keys of `exact` are views into `rows`, which must stay put during the call. `anyCase` owns
  // its keys, because folded returns a temporary.
  std::unordered_map<std::string_view, int64_t> exact;
  std::unordered_map<std::string, std::vector<int64_t>> anyCase;
  for (size_t i = 0; i < rows.size(); ++i) {
    // emplace doesn't overwrite, so among rows of the same name the first is the exact match.
    exact.emplace(rows[i], int64_t(i));
    anyCase[folded(rows[i])].push_back(int64_t(i));
  }
  std::vector<int64_t> found;
  for (const std::string& name : labels) {
    if (const auto hit = exact.find(name); hit != exact.end()) {
      found.push_back(hit->second);
    } else if (const auto near = anyCase.find(folded(name)); near != anyCase.end()) {
      found.insert(found.end(), near->second.begin(), near->second.end());
    } else if (missing) {
      // `missing` may be null. Names are appended without clearing it, and a name asked for twice
      // is reported twice.
      missing->push_back(name);
    }
  }
  // unique drops only neighbours, so the sort has to come first: 4, 2, 0, 0 becomes 0, 0, 2, 4 and
  // then 0, 2, 4.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::vector<std::string> labelList(std::string_view text) {
  std::vector<std::string> names;
  size_t start = 0;
  // With `start` equal to the size one last empty piece is cut, which substr allows; then `start`
  // is size + 1 and the loop ends.
  while (start <= text.size()) {
    size_t end = text.find_first_of(",\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view name = text.substr(start, end - start);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

std::string shellQuoted(std::string_view word) {
  // An empty word has to be quoted, or the shell would drop the argument.
  bool plain = !word.empty();
  for (char c : word) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("_-./,:=+@%").find(c) != std::string_view::npos;
    if (!safe) plain = false;
  }
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      // Inside single quotes a shell has no escape, so the quote is closed, an escaped ' added and
      // the quote opened again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string renderCommand(const Settings& settings, const std::vector<std::string>& labels,
                          std::string_view input, std::string_view output) {
  const Settings defaults;
  std::string command = "spindrel-render";
  // A value that begins with '-' would read as an option unless joined to its own.
  auto valued = [](const std::string& value) {
    // The raw value is tested, before any quoting: "-x" gives "--label=-x", "TP53" gives "--label
    // TP53".
    std::string joined(1, !value.empty() && value.front() == '-' ? '=' : ' ');
    return joined.append(shellQuoted(value));
  };
  for (const settingField& field : table()) {
    const std::string value = field.text(settings);
    // The texts are compared, not the fields, so the two flags behind row_labels count as one
    // setting.
    if (value == field.text(defaults)) continue;
    const std::string option = field.option();
    command += ' ';
    if (field.type == settingField::kind::onOff) {
      // On a std::string, append(option, 2) adds the part from position 2 on, so "--tree" loses
      // its dashes and becomes "--no-tree". Both directions are needed because a default may be on
      // or off.
      if (value == "false") command.append("--no-").append(option, 2);
      if (value == "true") command.append(option);
    } else {
      command.append(option).append(valued(value));
    }
  }
  for (const std::string& name : labels) command.append(" --label").append(valued(name));
  // A relative name that begins with '-' would read as an option.
  auto path = [](std::string_view name) {
    return shellQuoted(!name.empty() && name.front() == '-' ? "./" + std::string(name)
                                                            : std::string(name));
  };
  command += " -o " + path(output) + " " + path(input);
  return command;
}

}  // namespace heatmap
