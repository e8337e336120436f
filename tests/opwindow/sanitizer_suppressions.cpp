// Sanitizer reports of the operation window tests that are not about our code.
//
// Leaks: fontconfig keeps its configuration cache for the life of the process.
//
// Races: Qt is not built with ThreadSanitizer, so the sanitizer sees neither Qt's own memory
// accesses nor its futex-based locks, and takes a hand-over through them for a race. Each
// line names one such hand-over. None names a library: a "race:" line matches any frame of
// either stack, so a library name would also hide a race in our own code that merely runs
// under a Qt callback (a queued call, an event handler, the event loop).
//   race:QThreadPoolPrivate::startThread
//     The threads of Qt's global pool (QImage conversion and smooth scaling are split across
//     them) run only Qt's code and hand their results back through a QSemaphore. The name
//     is on the creation stack the report gives for such a thread; nothing of ours runs on
//     one.
//   race:QFunctorSlotObject*::QFunctorSlotObject
//     A queued call (QMetaObject::invokeMethod with a lambda) is built on the posting thread
//     and read and freed on the GUI thread after QtCore's locked event queue has passed it
//     over. Only the building of the call object has its constructor on the stack; what the
//     lambda does when it runs is still checked.
//   race_top:AskWithMessageBox
//     The answer of a message box asked for by a job thread is written on the GUI thread and
//     read once BlockingQueuedConnection's QSemaphore has let the job thread go. race_top
//     matches only the racing access itself (the answer variable), so a race anywhere the
//     box's nested event loop goes is still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" const char* __tsan_default_suppressions() {
    return "race:QThreadPoolPrivate::startThread\n"
           "race:QFunctorSlotObject*::QFunctorSlotObject\n"
           "race_top:AskWithMessageBox\n";
}
