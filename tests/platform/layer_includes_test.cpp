// The layers as a check: a source file includes only its own layer and the layers below
// it, and Qt's headers only in the Qt layers (widgets, gui; not gui/models, the GUI's view
// models, which stand below the widgets). A part of a layer that is a target of its own
// (the disc burner, the zip packer ...) is included only by itself and by the layers that
// link it. Reads every include of src/ and tests/support/ and fails on a breach.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bottom to top; a layer may include the layers before it. The monitor stands on the
// transport.
const std::vector<std::string> kOrder = {
    "platform", "classlib",     "transport", "framework", "client",       "data",    "dictionary",
    "tasks",    "reportwriter", "payroll",   "mailroom",  "integrations", "widgets", "gui"};

// The parts of layers that are targets of their own, so that the external library each
// stands on is linked only where it is used, with the lowest layer that links the part
// (the layers above link it through that one). A part stands on its own layer.
struct Part {
  const char* folder;
  const char* linkedFrom;
};
constexpr Part kParts[] = {{"platform/burner", "mailroom"},
                           {"platform/dialup", "integrations"},
                           {"platform/xbase", "integrations"},
                           {"transport/zip", "integrations"}};

const Part* PartNamed(const std::string& name) {
  for (const Part& p : kParts)
    if (name == p.folder) return &p;
  return nullptr;
}

// The part a path under a layer's folder belongs to ("platform/burner/disc_burner.h" ->
// "platform/burner"), or empty.
std::string PartOf(const std::string& path) {
  for (const Part& p : kParts) {
    std::string folder = std::string(p.folder) + "/";
    if (path.rfind(folder, 0) == 0) return p.folder;
  }
  return {};
}

// The rank of a layer (a higher rank may include a lower one); nullopt for an unknown name.
std::optional<int> Rank(const std::string& layer) {
  if (layer == "monitor") return Rank("transport").value() + 5;
  if (layer == "gui/models") return Rank("integrations").value() + 5;
  if (PartNamed(layer)) return Rank(layer.substr(0, layer.find('/')));
  for (size_t i = 0; i < kOrder.size(); ++i)
    if (kOrder[i] == layer) return int(i) * 10;
  return std::nullopt;
}

// The layer a quoted include names ("transport/session.h" -> transport; a header of the
// tests' support "support/transport/test_broker.h" -> transport); empty when the include
// names no layer (a file beside the includer, a header of a package).
std::string IncludedLayer(const std::string& include) {
  std::string path = include;
  if (path.rfind("support/", 0) == 0) {
    path = path.substr(8);
    if (path.find('/') == std::string::npos) return "platform";  // layer-free helpers
  }
  if (path.rfind("gui/models/", 0) == 0) return "gui/models";
  if (std::string part = PartOf(path); !part.empty()) return part;
  size_t slash = path.find('/');
  if (slash == std::string::npos) return {};
  std::string first = path.substr(0, slash);
  return Rank(first) ? first : std::string();
}

// Qt's headers (<QtWidgets/QWidget>, <QString>) belong to the Qt layers alone.
bool UsesQt(const std::string& layer) { return layer == "widgets" || layer == "gui"; }

// A breach in one file's text, or empty when the file keeps to its layer.
std::vector<std::string> Breaches(const std::string& layer, const std::string& text) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  static const std::regex kQtInclude(R"re(^\s*#\s*include\s*<(Qt[A-Za-z]*/|Q[A-Z])[^>]*>)re");
  std::vector<std::string> out;
  std::optional<int> own = Rank(layer);
  if (!own) return {"unknown layer \"" + layer + "\""};
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_search(line, m, kQtInclude) && !UsesQt(layer)) out.push_back(line);
    if (!std::regex_search(line, m, kInclude)) continue;
    std::string used = IncludedLayer(m[1]);
    if (used.empty()) continue;
    int rank = *Rank(used);
    // Nothing stands on the monitor, which stands on the transport.
    if (rank > *own || (used == "monitor" && layer != "monitor")) out.push_back(line);
    // A part only for itself and the layers that link it.
    else if (const Part* part = PartNamed(used);
             part && layer != used && *own < *Rank(part->linkedFrom))
      out.push_back(line);
  }
  return out;
}

TEST(LayerIncludes, RuleCatchesEveryKindOfBreach) {
  struct Case {
    const char* layer;
    const char* text;
    size_t breaches;
  } cases[] = {
      {"platform", "#include \"platform/epoll_loop.h\"\n#include <vector>\n", 0},
      {"platform", "#include \"classlib/base/exception.h\"\n", 1},
      {"classlib", "#include \"platform/thread_name.h\"\n#include \"variant.h\"\n", 0},
      {"classlib", "  #  include \"transport/session.h\"\n", 1},
      {"transport", "#include \"monitor/monitoring.h\"\n", 1},
      {"monitor", "#include \"transport/tcp_client.h\"\n#include \"classlib/base/guid.h\"\n", 0},
      {"monitor", "#include \"framework/core/mainboard.h\"\n", 1},
      {"framework", "#include \"monitor/monitoring.h\"\n", 1},
      {"gui", "#include \"widgets/grid.h\"\n#include \"payroll/run.h\"\n", 0},
      {"widgets", "#include \"gui/main_form.h\"\n", 1},
      {"classlib", "#include \"support/transport/test_broker.h\"\n", 1},
      {"transport", "#include \"support/golden_bytes.h\"\n", 0},
      {"tasks", "#include \"dictionary/databases.h\"\n#include \"client/proxy_module.h\"\n", 0},
      {"tasks", "#include \"reportwriter/rw_client.h\"\n", 1},
      {"reportwriter", "#include \"tasks/task_proxy.h\"\n#include \"transport/session.h\"\n", 0},
      {"reportwriter", "#include \"payroll/gross_to_net.h\"\n", 1},
      {"reportwriter", "#include \"support/tasks/fake_task_queue.h\"\n", 0},
      {"payroll", "#include \"reportwriter/rw_connection_pool.h\"\n", 0},
      {"dictionary", "#include \"tasks/task_proxy.h\"\n", 1},
      {"widgets",
       "#include <QtWidgets/QLineEdit>\n#include <QString>\n#include \"classlib/ui/x.h\"\n", 0},
      {"gui", "#include <QtCore/QTimer>\n", 0},
      {"classlib", "#include <QtCore/QString>\n", 1},
      {"mailroom", "  # include <QWidget>\n", 1},
      {"data", "#include <queue>\n#include <QuintaraX.h>\n", 0},
      {"gui/models", "#include \"payroll/check/x.h\"\n#include \"gui/models/y.h\"\n", 0},
      {"gui/models", "#include <QtCore/QString>\n", 1},
      {"gui/models", "#include \"widgets/zb_controls.h\"\n", 1},
      {"gui/models", "#include \"gui/main_form.h\"\n", 1},
      {"gui", "#include \"gui/models/queue_view_model.h\"\n", 0},
      {"mailroom", "#include \"platform/burner/disc_burner.h\"\n", 0},
      {"gui", "#include \"platform/burner/disc_burner.h\"\n", 0},
      {"payroll", "#include \"platform/burner/disc_burner.h\"\n", 1},
      {"platform", "#include \"platform/burner/disc_burner.h\"\n", 1},
      {"platform/burner",
       "#include \"platform/burner/disc_burner.h\"\n#include \"platform/os_error.h\"\n", 0},
      {"platform/burner", "#include \"classlib/base/guid.h\"\n", 1},
      {"integrations",
       "#include \"transport/zip/zip_utils.h\"\n#include \"platform/xbase/xbase_table.h\"\n", 0},
      {"mailroom", "#include \"platform/xbase/xbase_table.h\"\n", 1},
      {"monitor", "#include \"transport/zip/zip_utils.h\"\n", 1},
      {"transport", "#include \"transport/zip/zip_utils.h\"\n", 1},
      {"transport/zip",
       "#include \"transport/zip/zip_utils.h\"\n#include \"transport/session.h\"\n", 0},
      {"nowhere", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layer) + ": " + c.text);
    EXPECT_EQ(Breaches(c.layer, c.text).size(), c.breaches);
  }
}

// Every source of src/<layer>/ and tests/support/<layer>/ keeps to its layer.
TEST(LayerIncludes, SourceTreeKeepsToItsLayers) {
  const fs::path root(QX_SOURCE_DIR);
  size_t files = 0;
  for (const fs::path& base : {root / "src", root / "tests" / "support"}) {
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
      if (!entry.is_regular_file()) continue;
      std::string ext = entry.path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      fs::path relative = fs::relative(entry.path(), base);
      if (relative.begin() == relative.end() || std::next(relative.begin()) == relative.end())
        continue;  // a file at the top (tests/support/*.h): shared by every layer
      std::string layer = relative.begin()->string();
      if (layer == "gui" && std::next(std::next(relative.begin())) != relative.end() &&
          std::next(relative.begin())->string() == "models")
        layer = "gui/models";
      if (std::string part = PartOf(relative.generic_string()); !part.empty()) layer = part;
      std::ifstream in(entry.path());
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ++files;
      for (const std::string& breach : Breaches(layer, text))
        ADD_FAILURE() << entry.path().string() << " (layer " << layer << "): " << breach;
    }
  }
  EXPECT_GT(files, 100u);  // the tree was found and read
}

}  // namespace
