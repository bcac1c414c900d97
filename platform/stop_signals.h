#pragma once
// Ctrl+C, SIGTERM and SIGHUP during a run of several files. The first one asks the run to stop:
// no new file starts and the files in hand end (the run decides how long it waits for them);
// then the process ends as the signal would have ended it. A second one ends the process at
// once, as before the run (RemoveTemporariesOnSignals). A signal the process was started
// ignoring stays ignored.
namespace rastello {

class StopSignals {
 public:
  StopSignals();   // takes the signals over
  ~StopSignals();  // gives them back
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits up to `ms` milliseconds (-1: as long as it takes) for a signal or a Wake; the
  // signal's number once one came, else 0.
  int Wait(int ms);
  // From another thread: ends the Wait under way, or the next one, at once.
  void Wake();
  // The signal that came, or 0.
  int received() const;
  // Ends the process as the signal that came would have ended it, the temporary files of
  // writes still under way removed as that signal removes them before the run.
  [[noreturn]] void EndAsSignalled();
};

}  // namespace rastello
