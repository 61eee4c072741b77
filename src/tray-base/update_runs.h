// The update flow's runs and their end. A run (a check, and the download
// and install after it) enters before it touches the application and
// leaves when it is done. stop() lets no run in any more, ends the request
// under way and returns once every run has left: after it, the application
// may go while an update thread still sleeps.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

namespace ostrel::tray_base {

class UpdateRuns {
 public:
  // Held by a run from its start to its end.
  class Pass {
   public:
    Pass(Pass&& other) noexcept;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    Pass& operator=(Pass&&) = delete;
    ~Pass();

    // Requested once the runs are stopped: the run's requests end then.
    std::stop_token stop_token() const;

   private:
    friend class UpdateRuns;
    explicit Pass(UpdateRuns& runs) : runs_(&runs) {}
    UpdateRuns* runs_;
  };

  // A pass for a new run; none once stopped.
  std::optional<Pass> enter();
  // Any thread but a run's own; never waits for a network answer, only for
  // the runs to see the stop (a run taking the tray icon down before an
  // installer's start waits for the UI thread within its limit). Later
  // calls return at once.
  void stop();
  bool stopped() const;

 private:
  void leave();

  std::mutex mutex_;
  std::condition_variable all_left_;
  int inside_ = 0;
  std::stop_source stop_;
};

}  // namespace ostrel::tray_base
