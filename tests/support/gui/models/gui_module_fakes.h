#pragma once
// Stand-ins of the GUI module's windows for tests: a main window that writes down what is
// posted to it and a wait display that writes down its calls, both into one log.

#include <mutex>
#include <string>
#include <vector>

#include "framework/values/global_flag_info.h"
#include "gui/models/module/quintara_gui.h"

namespace qx::test {

// One log shared by the stand-ins, safe for several threads.
class TGuiCallLog {
 public:
  void Add(std::string entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(entries_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

class TLoggingMainWindow : public IqxGuiMainWindow {
 public:
  explicit TLoggingMainWindow(TGuiCallLog& log) : log_(log) { log_.Add("window created"); }
  ~TLoggingMainWindow() override { log_.Add("window freed"); }
  void PostStatusRefresh() override { log_.Add("post status"); }
  void PostCaptionRefresh() override { log_.Add("post caption"); }
  void PostPackageNotice(const Ref<IqxGlobalFlagInfo>&, int32_t operation) override {
    log_.Add("post notice " + std::to_string(operation));
  }
  void PostPopupMessage(const AnsiString& text, const AnsiString& from,
                        const AnsiString& to) override {
    log_.Add("post popup " + text + "|" + from + "|" + to);
  }
  void PostWaitOperation(const TqxWaitObjectOperInfo& info) override {
    log_.Add("post wait " + std::to_string(info.Operation) + " " + info.Text + " " +
             std::to_string(info.First) + " " + std::to_string(info.Second));
  }
  void PostError(const AnsiString& text) override { log_.Add("post error " + text); }

 private:
  TGuiCallLog& log_;
};

class TLoggingWait : public IqxGuiWait {
 public:
  explicit TLoggingWait(TGuiCallLog& log) : log_(log) {}
  void StartWait(const AnsiString& text, int32_t maximum) override {
    log_.Add("start " + text + " " + std::to_string(maximum));
  }
  void UpdateWait(const AnsiString& text, int32_t progress, int32_t maximum) override {
    log_.Add("update " + text + " " + std::to_string(progress) + " " + std::to_string(maximum));
  }
  void EndWait() override { log_.Add("end"); }
  void Suspend() override { log_.Add("suspend"); }
  void Resume() override { log_.Add("resume"); }
  void EndAll() override { log_.Add("end all"); }
  void UpdateElapsedTime() override { log_.Add("elapsed"); }

 private:
  TGuiCallLog& log_;
};

// An environment whose window and wait display log into `log`.
inline TqxGuiEnvironment LoggingGuiEnvironment(TGuiCallLog& log) {
  TqxGuiEnvironment env;
  env.createMainWindow = [&log] { return std::make_unique<TLoggingMainWindow>(log); };
  env.createWait = [&log] { return std::make_unique<TLoggingWait>(log); };
  return env;
}

}  // namespace qx::test
