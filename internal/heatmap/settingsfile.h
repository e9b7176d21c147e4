// settingsfile.h: the chart settings by name, for the settings file, the companion command's
// options and the command the studio copies. Each setting is one row of `settingFields`;
// adding a setting is adding its row.
#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/heatmap/chart.h"
#include "internal/heatmap/error.h"

namespace heatmap {

// The studio's ranges of its sliders, in whole numbers.
inline constexpr double leastGap = 15, mostGap = 90;
inline constexpr double leastLabelSize = 5, mostLabelSize = 12;
inline constexpr double leastRowLabelSize = 4, mostRowLabelSize = 16;

// One setting. Its value is exchanged as text: the command line's argument, and in the
// settings file a JSON number, true or false, or a string, as its kind says.
struct settingField {
  enum class kind { number, onOff, choice, text };
  std::string_view key;  // in the settings file; the option is "--" + key with '-' for '_'
  kind type;
  std::string_view help;       // for --help; what an on/off setting shows ("聚类树")
  std::string_view needs;      // what a value must be, for the refusal: "15 到 90 之间的整数"
  std::string_view valueName;  // in --help: "DEG"; empty for an on/off setting
  // The value as text: "30", "none"; "true" or "false" for an on/off setting.
  std::function<std::string(const Settings&)> text;
  // Sets the value from text; false when it is not one the setting takes.
  std::function<bool(Settings&, std::string_view)> set;

  // The option: "--gap"; an on/off setting has "--tree" and "--no-tree".
  std::string option() const;
};

// Every setting, in the order the settings file and --help list them.
std::span<const settingField> settingFields();

// The setting of `key`, or none.
const settingField* findSetting(std::string_view key);

// The settings file: {"format": "spindrel-settings", "version": 1, then every setting}.
inline constexpr std::string_view settingsFormat = "spindrel-settings";
inline constexpr int settingsVersion = 1;

// What a settings file holds: the settings of the table, and the chosen rows by name (the
// key "labels"), which become Settings::Chosen once a data set's rows are known.
struct settingsFile {
  Settings settings;  // Chosen stays empty
  std::vector<std::string> labels;
  friend bool operator==(const settingsFile&, const settingsFile&) = default;
};

// The settings file's text, every key written, ending in a line end. `settings.Chosen` is
// ignored: the names are `labels`.
std::string settingsJSON(const Settings& settings, const std::vector<std::string>& labels = {});

// The settings of a settings file's text, starting from the defaults: a missing key keeps its
// default. Refuses text that is not JSON or not a settings file, another version, unknown keys
// (naming them all) and values a setting does not take (with what it takes).
[[nodiscard]] std::expected<settingsFile, Error> parseSettings(std::string_view text);

// parseSettings of the file at `path`; a read failure is the system's "open PATH: reason".
[[nodiscard]] std::expected<settingsFile, Error> readSettings(std::string_view path);

// Writes settingsJSON to `path` through a temporary file renamed over it.
[[nodiscard]] std::expected<void, Error> saveSettings(const Settings& settings,
                                                      const std::vector<std::string>& labels,
                                                      std::string_view path);

// The names of `chosen` (matrix row indices) in `rows`, in that order.
std::vector<std::string> chosenNames(const std::vector<std::string>& rows,
                                     const std::vector<int64_t>& chosen);

// The rows named `labels` in `rows`, ascending: the row of that exact name, else every row of
// that name in another letter case. `missing` receives the names that match none.
std::vector<int64_t> namedRows(const std::vector<std::string>& rows,
                               const std::vector<std::string>& labels,
                               std::vector<std::string>* missing);

// The names in a label file's text: one a line or separated by commas, spaces around them
// and empty entries dropped.
std::vector<std::string> labelList(std::string_view text);

// `word` quoted for a POSIX shell: unchanged when it holds only characters no shell treats
// specially, else in single quotes.
std::string shellQuoted(std::string_view word);

// The companion command that makes the chart of `input` with `settings` into `output`: an
// option for each setting that differs from its default, a --label for each of `labels`, then
// -o output and the input, each quoted for a POSIX shell.
std::string renderCommand(const Settings& settings, const std::vector<std::string>& labels,
                          std::string_view input, std::string_view output);

}  // namespace heatmap
