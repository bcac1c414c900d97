#pragma once
// Ctrl+C, SIGTERM and SIGHUP during a run of several files. The first one asks the run to stop:
// no new file starts and the files in hand end as they would; then the process ends as the
// signal would have ended it. A second one ends the process at once, as before the run
// (RemoveTemporariesOnSignals). A signal the process was started ignoring stays ignored.
namespace rastello {

class StopSignals {
 public:
  StopSignals();   // takes the signals over
  ~StopSignals();  // gives them back
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits up to `ms` milliseconds for a signal; the signal's number once one came, else 0.
  int Wait(int ms);
  // The signal that came, or 0.
  int received() const;
  // Ends the process as the signal that came would have ended it.
  [[noreturn]] void EndAsSignalled();
};

}  // namespace rastello
