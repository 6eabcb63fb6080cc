#pragma once
// Deleting a capture from the disk: the capture file, its thumbnail and its annotation project, in that
// order, each with unlink(2) alone (a path from the database never makes a folder go). Every step is
// tried; a file already missing is no failure; the first step that fails is answered with its cause.
// The history row goes first, under the Db lock, by whoever calls: by id (the history page), by path (the
// quick-access card) or by the retention rule.
#include "base/result.hpp"
#include "history/db.hpp"

namespace morvane {

class App;

Result<> remove_capture_files(App& app, const RemovedCapture& capture);
// The thumbnail and the project of a capture whose file was deleted already.
Result<> remove_capture_companions(App& app, const RemovedCapture& capture);

}  // namespace morvane
