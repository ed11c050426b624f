#include "app/run_sequence.h"

#include <new>

#include "fixedpoint/engine.h"
#include "fixedpoint/spare_processors.h"
#include "fixedpoint/word_array.h"
#include "output/number_display.h"
#include "output/result_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/regional.h"
#include "platform/run_error.h"
#include "series/combine.h"
#include "series/series_tasks.h"
#include "series/thread_pool.h"

namespace quarnel {

namespace {
constexpr const char* kBanner =
    "Quarnel version 3.10 (c) the Quarnel authors / multithread - parallel processing";
constexpr const char* kPrompt = "Digits to calculate (multiple of 1,000, upto 10,000,000) = ";
}  // namespace

std::int32_t AskDigitCount(ReplyReader& reader) {
  for (;;) {
    WriteConsoleText(kPrompt);
    const std::optional<std::int32_t> reply = reader.ReadReply();
    if (!reply) throw EInOutError(io_error::kReadPastEnd);
    if (IsValidDigitCount(*reply)) return *reply;
  }
}

void RunSequence(ReplyReader& reader) {
  WriteConsoleLine(kBanner);
  WriteConsoleLine("");
  const std::int32_t n = AskDigitCount(reader);
  const std::int32_t w = n / 8;  // the last word index W of the run
  const double startTime = LocalTimestampNow();
  WriteConsoleLine("");
  WriteConsoleLine(RenderDigitCount(n, ReadRegionalSettings().thousandsSeparator) +
                   " digits of the PI calculation started...");
  // The one choice of engine for the whole run.
  const Engine& engine = ChooseEngine(n);
  // The engine borrows only the processors that the pool may use and its
  // tasks leave idle.
  SetProcessorBudget(ProcThreadPool().MaxThreadCount());
  ResultSlots slots;
  RunAndCombine(engine, w, slots);
  WriteConsoleLine("Calculation finished.");
  WriteConsoleLine("Now converting the result to decimal");
  WriteResultFile(n, slots[1], w, engine, startTime);
  WriteConsoleLine("Finished successfully. Saved in pi.txt.");
}

int RunProgram() {
  try {
    ReplyReader reader(ReadConsoleBytes);
    RunSequence(reader);
    return 0;
  } catch (const RunError& error) {
    WriteErrorText(FormatErrorReport(error));
    return kErrorExitStatus;
  } catch (const std::bad_alloc&) {
    // Allocations normally end the run at the failure itself; any other
    // report of exhausted memory ends it the same way.
    EndRunOutOfMemory();
  }
}

}  // namespace quarnel
