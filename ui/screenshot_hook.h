#pragma once
// The hook of the tools' build (quorvane_screenshots) for tools/screenshots.sh,
// dormant unless its environment
// variables are set: it drives a running program a little (connect to a peer,
// search, queue results) and saves a picture of each of the six views.
//   QUORVANE_SCREENSHOT_PEER    host:port to connect to after start-up
//   QUORVANE_SCREENSHOT_SEARCH  text searched for in slot 1; results are queued
//   QUORVANE_SCREENSHOT_QUEUE   how many results to queue (default 1)
//   QUORVANE_SCREENSHOT_DIR     folder for the pictures; the program then exits
//   QUORVANE_SCREENSHOT_AFTER   seconds before the pictures (default 12)
namespace qv {

class frm_Main;

void Install_Screenshot_Hook(frm_Main& window);

} // namespace qv
