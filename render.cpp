// render.cpp: spindrel-render, the companion command: charts from a script, with an option for
// every studio setting, many files at once.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "internal/heatmap/document.h"
#include "internal/heatmap/embed.h"
#include "internal/heatmap/export.h"
#include "internal/heatmap/file.h"
#include "internal/heatmap/settingsfile.h"
#include "internal/heatmap/svg.h"
#include "internal/heatmap/table.h"
#include "studio_module.h"

namespace {

constexpr std::string_view command = "spindrel-render";
constexpr std::string_view usageText = "用法：spindrel-render [选项] 输入.csv…（详见 --help）";

// Failures writing to the standard streams are deliberately ignored.
void writeLine(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// A usage error: the message and the usage line on standard error, status 2.
int usageError(std::string_view message) {
  writeLine(stderr, std::string(command) + ": " + std::string(message));
  writeLine(stderr, usageText);
  return 2;
}

struct outputFormat {
  std::string_view name;
  std::string_view extension;  // of the names --out-dir makes
  bool raster;
};

constexpr outputFormat formats[] = {
    {"pdf", ".pdf", false}, {"pdf-embedded", ".pdf", false}, {"png", ".png", true},
    {"tiff", ".tif", true}, {"svg", ".svg", false},
};

const outputFormat* formatNamed(std::string_view name) {
  for (const outputFormat& f : formats) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The format an output name asks for; pdf when its extension names none.
const outputFormat& formatOf(std::string_view path) {
  if (heatmap::hasExtension(path, ".png")) return *formatNamed("png");
  if (heatmap::hasExtension(path, ".tif") || heatmap::hasExtension(path, ".tiff")) {
    return *formatNamed("tiff");
  }
  if (heatmap::hasExtension(path, ".svg")) return *formatNamed("svg");
  return *formatNamed("pdf");
}

// The studio's name for a chart of `input`: its name less the extension, then "-heatmap".
std::string chartName(std::string_view input, std::string_view extension) {
  std::string name(input.substr(input.find_last_of('/') + 1));
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name + "-heatmap" + std::string(extension);
}

// The folder part of `path` with its slash, or empty.
std::string folderOf(std::string_view path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

struct job {
  std::string input, output;
  std::string table;  // the cluster table's path, or empty
};

// The studio module's figure calls, loaded only for PNG and TIFF.
struct figures {
  void (*start)() = nullptr;
  void (*end)() = nullptr;
  int (*save)(const void*, const char*, size_t, int, int, void*) = nullptr;
};

struct plan {
  heatmap::Settings settings;
  std::vector<std::string> labels;  // the chosen rows, by name, for every input
  figures drawing;
  const outputFormat* format = nullptr;
  int dpi = 300;
  std::vector<job> jobs;
  int workers = 1;
};

[[nodiscard]] std::expected<void, heatmap::Error> render(const plan& p, const job& j) {
  auto doc = heatmap::Open(j.input);
  if (!doc) return std::unexpected(std::move(doc.error()));
  heatmap::Settings settings = p.settings;
  if (!p.labels.empty()) {
    std::vector<std::string> missing;
    settings.Chosen = heatmap::namedRows((*doc)->matrix->Rows, p.labels, &missing);
    if (!missing.empty()) {
      std::string names;
      for (const std::string& name : missing) names += (names.empty() ? "" : "、") + name;
      return std::unexpected(heatmap::Error("找不到行名：" + names + "。"));
    }
  }
  // Nothing draws the chart but the writers: its paths are made as they are written.
  auto chart = (*doc)->Layout(settings, {.KeepPaths = false});
  if (!chart) return std::unexpected(std::move(chart.error()));
  const heatmap::Chart& c = **chart;
  std::expected<void, heatmap::Error> written;
  const std::string_view name = p.format->name;
  if (name == "pdf") {
    written = c.SavePDF(j.output);
  } else if (name == "pdf-embedded") {
    written = heatmap::SaveEmbeddedPDF(c, j.output);
  } else if (name == "svg") {
    written = heatmap::SaveSVG(c, j.output);
  } else {
    std::string error;
    if (p.drawing.save(&c, j.output.data(), j.output.size(), name == "tiff", p.dpi, &error) != 0) {
      written = std::unexpected(heatmap::Error(error));
    }
  }
  if (!written) return written;
  if (!j.table.empty()) {
    auto same = heatmap::sameExistingFile(j.table, j.input);
    if (!same) return std::unexpected(std::move(same.error()));
    if (*same) return std::unexpected(heatmap::Error("输出文件不能覆盖输入文件。"));
    return heatmap::replaceFile(j.table, heatmap::clusterTable(**doc, c.Settings.Tree));
  }
  return {};
}

// Renders every job, `p.workers` at a time; each file's own work stays on one thread. Returns
// whether all were written. On a terminal, a line shows which file is being drawn.
bool renderAll(const plan& p) {
  const size_t total = p.jobs.size();
  const bool progress = total > 1 && ::isatty(STDERR_FILENO);
  std::mutex streams;
  std::string shown;  // the progress line on the terminal, if any
  auto show = [&](const std::string& line) {
    shown = line;
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
  };
  std::atomic<size_t> next = 0;
  std::atomic<bool> allWritten = true;
  auto work = [&] {
    for (size_t i; (i = next++) < total;) {
      const job& j = p.jobs[i];
      if (progress) {
        std::lock_guard lock(streams);
        show("[" + std::to_string(i + 1) + "/" + std::to_string(total) + "] " + j.input);
      }
      auto done = render(p, j);
      if (done) continue;
      allWritten = false;
      std::lock_guard lock(streams);
      if (progress) std::fputs("\r\033[K", stderr);
      writeLine(stderr, j.input + ": " + done.error().Message);
      if (progress) show(shown);
    }
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < std::min<int>(p.workers, int(total)); ++t) helpers.emplace_back(work);
  work();
  for (std::thread& t : helpers) t.join();
  if (progress) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  return allWritten;
}

// Turns CLI11's refusals into the program's words.
std::string parseMessage(const CLI::ParseError& e) {
  const std::string what = e.what();
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    return "选项 " + what.substr(0, what.find(':')) + " 需要一个值。";
  }
  return what;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that has gone away must only make the write fail.
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App app(
      "把 CSV 数值矩阵画成带行聚类的环形热图，每个输入文件一张图；"
      "选项与桌面界面的绘图设置一一对应。",
      std::string(command));
  app.get_formatter()->label("Usage", "用法");
  app.get_formatter()->label("OPTIONS", "选项");
  app.get_formatter()->label("Positionals", "参数");
  app.get_formatter()->column_width(30);
  // GNU style: an option given twice takes its last value.
  app.option_defaults()->group("选项")->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.set_help_flag("-h,--help", "显示本帮助并退出");
  app.set_version_flag("--version", std::string(command) + " " SPINDREL_VERSION, "显示版本并退出");
  app.allow_extras();

  std::vector<std::string> inputs;
  app.add_option("INPUT.csv", inputs, "输入的 CSV 文件，可以有多个")->type_name("");
  std::string output, outDir, formatName, dpiText, table, settingsPath, jobsText, labelFile;
  std::vector<std::string> labels;
  auto* outputOption =
      app.add_option("-o,--output", output, "输出文件（只有一个输入时）；格式默认取其扩展名")
          ->type_name("FILE");
  auto* outDirOption = app.add_option("--out-dir", outDir,
                                      "输出文件夹，文件名为 <输入名>-heatmap.<扩展名>；"
                                      "默认写在各输入文件旁")
                           ->type_name("DIR");
  auto* formatOption = app.add_option("--format", formatName,
                                      "输出格式（默认取 -o 的扩展名，否则 pdf）；"
                                      "pdf-embedded 为嵌入字体的 PDF")
                           ->type_name("pdf|pdf-embedded|png|tiff|svg");
  auto* dpiOption = app.add_option("--dpi", dpiText, "png 与 tiff 的分辨率（默认 300）")
                        ->type_name("150|300|600");
  auto* tableOption = app.add_option("--cluster-table", table,
                                     "同时导出聚类分组 CSV（row,order,group；只有一个输入时）")
                          ->type_name("FILE.csv");
  auto* settingsOption =
      app.add_option("--settings", settingsPath,
                     "从桌面界面保存的绘图设置文件读取设置；命令行上的设置选项优先")
          ->type_name("FILE.json");
  auto* jobsOption =
      app.add_option("--jobs", jobsText, "同时处理的文件数（默认 1）")->type_name("N");

  const std::string group = "绘图设置（与桌面界面的设置相同）";
  auto* labelOption = app.add_option("--label", labels,
                                     "所选的行，按行名，可重复；未给 --row-labels 时只写出这些行名")
                          ->type_name("NAME")
                          ->group(group)
                          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                          ->expected(1)
                          ->allow_extra_args(false);  // one name each time, as GNU options take
  auto* labelFileOption =
      app.add_option("--label-file", labelFile, "从文件读取所选行名，每行一个或以逗号分隔")
          ->type_name("FILE")
          ->group(group);
  // One option per setting, from the settings' one table; an on/off setting has two.
  const auto fields = heatmap::settingFields();
  std::vector<std::string> values(fields.size());
  std::map<const CLI::Option*, std::pair<size_t, std::string_view>> settingOptions;
  for (size_t i = 0; i < fields.size(); ++i) {
    const heatmap::settingField& f = fields[i];
    if (f.type == heatmap::settingField::kind::onOff) {
      const std::string on = f.option(), off = "--no-" + on.substr(2);
      const bool byDefault = f.text(heatmap::Settings{}) == "true";
      const std::string shown = "显示" + std::string(f.help) + (byDefault ? "（默认）" : "");
      const std::string hidden = "隐藏" + std::string(f.help) + (byDefault ? "" : "（默认）");
      settingOptions[app.add_flag(on, shown)->group(group)] = {i, "true"};
      settingOptions[app.add_flag(off, hidden)->group(group)] = {i, "false"};
    } else {
      CLI::Option* o = app.add_option(f.option(), values[i], std::string(f.help))
                           ->type_name(std::string(f.valueName))
                           ->group(group);
      settingOptions[o] = {i, {}};
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    return usageError(parseMessage(e));
  }
  if (!app.remaining().empty()) return usageError("未知的选项：" + app.remaining().front());
  if (inputs.empty()) return usageError("需要至少一个输入 CSV 文件。");
  if (outputOption->count() && outDirOption->count()) {
    return usageError("-o 与 --out-dir 不能同时使用。");
  }
  if (outputOption->count() && inputs.size() > 1) {
    return usageError("-o 只能用于一个输入文件；多个文件请用 --out-dir。");
  }
  if (tableOption->count() && inputs.size() > 1) {
    return usageError("--cluster-table 只能用于一个输入文件。");
  }

  plan p;
  if (formatOption->count()) {
    p.format = formatNamed(formatName);
    if (!p.format) return usageError("选项 --format 需要 pdf、pdf-embedded、png、tiff 或 svg。");
  } else {
    p.format = outputOption->count() ? &formatOf(output) : formatNamed("pdf");
  }
  if (dpiOption->count()) {
    if (dpiText != "150" && dpiText != "300" && dpiText != "600") {
      return usageError("选项 --dpi 需要 150、300 或 600。");
    }
    if (!p.format->raster) return usageError("--dpi 只用于 png 与 tiff 格式。");
    p.dpi = std::stoi(dpiText);
  }
#if !SPINDREL_RENDER_RASTER
  if (p.format->raster) return usageError("这一版本没有 PNG 与 TIFF 输出。");
#endif
  if (jobsOption->count()) {
    const bool digits =
        !jobsText.empty() && jobsText.size() <= 4 &&
        std::all_of(jobsText.begin(), jobsText.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || std::stoi(jobsText) < 1 || std::stoi(jobsText) > 1024) {
      return usageError("选项 --jobs 需要 1 到 1024 之间的整数。");
    }
    p.workers = std::stoi(jobsText);
  }

  // The settings file first; the options given on the line override it.
  if (settingsOption->count()) {
    auto read = heatmap::readSettings(settingsPath);
    if (!read) return usageError(settingsPath + ": " + read.error().Message);
    p.settings = read->settings;
    p.labels = read->labels;
  }
  // Names given here take the place of the file's, and unless told otherwise only they are
  // written.
  if (labelOption->count() || labelFileOption->count()) {
    p.labels = labels;
    if (labelFileOption->count()) {
      std::string text;
      if (std::FILE* file = std::fopen(labelFile.c_str(), "rb")) {
        char buffer[4096];
        while (size_t got = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, got);
        std::fclose(file);
      } else {
        return usageError(labelFile + ": " +
                          heatmap::systemError("open", labelFile, errno).Message);
      }
      for (std::string& name : heatmap::labelList(text)) p.labels.push_back(std::move(name));
    }
    p.settings.RowLabels = true;
    p.settings.ChosenOnly = true;
  }
  // In the order given, so that the last of --tree and --no-tree counts.
  for (const CLI::Option* o : app.parse_order()) {
    const auto found = settingOptions.find(o);
    if (found == settingOptions.end()) continue;
    const auto [i, fixed] = found->second;
    const heatmap::settingField& f = fields[i];
    if (!fixed.empty()) {
      (void)f.set(p.settings, fixed);
    } else if (!f.set(p.settings, values[i])) {
      return usageError("选项 " + f.option() + " 需要 " + std::string(f.needs) + "，而不是 " +
                        values[i] + "。");
    }
  }

  // Where each chart goes; two inputs of the same name must not write one file.
  if (!outDir.empty() && outDir.back() != '/') outDir += '/';
  std::map<std::string, std::string> claimed;
  for (const std::string& input : inputs) {
    job j{.input = input, .output = output, .table = table};
    if (j.output.empty()) {
      j.output = (outDirOption->count() ? outDir : folderOf(input)) +
                 chartName(input, p.format->extension);
    }
    if (j.table == j.output)
      return usageError("聚类分组表不能与图写到同一个文件 " + j.output + "。");
    auto [at, fresh] = claimed.emplace(j.output, input);
    if (!fresh) {
      return usageError(at->second + " 与 " + input + " 会写到同一个文件 " + j.output + "。");
    }
    p.jobs.push_back(std::move(j));
  }

  // The output folder, made when missing, as a pipeline expects.
  if (!outDir.empty()) {
    std::error_code made;
    std::filesystem::create_directories(outDir, made);
    if (made) return usageError(outDir + ": " + made.message());
  }
  // The raster formats draw with the studio's code, which needs the toolkit's fonts but no
  // display; only they load it.
  if (p.format->raster) {
    auto module = loadStudioModule(argv[0]);
    if (!module) return usageError("无法载入绘图模块：" + module.error());
    p.drawing.start = reinterpret_cast<void (*)()>(::dlsym(*module, "spindrelStartFigures"));
    p.drawing.end = reinterpret_cast<void (*)()>(::dlsym(*module, "spindrelEndFigures"));
    p.drawing.save =
        reinterpret_cast<decltype(figures::save)>(::dlsym(*module, "spindrelSaveFigure"));
    if (!p.drawing.start || !p.drawing.end || !p.drawing.save) {
      return usageError("无法载入绘图模块：" + std::string(::dlerror()));
    }
    p.drawing.start();
  }
  const bool all = renderAll(p);
  if (p.format->raster) p.drawing.end();
  return all ? 0 : 1;
}
