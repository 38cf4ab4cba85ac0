// Placeholder unit so the monitor library exists before its commands do.
namespace qx::monitor {
extern const char kMonitorName[] = "QuintaraMonitor";
}
