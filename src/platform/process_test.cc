#include "platform/process.h"

#include <gtest/gtest.h>

namespace pel::platform {
namespace {

// What the C run-time of Windows parses back into the same arguments.
TEST(WindowsCommandLineTest, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"explorer.exe", "/select,", "C:\\Users\\Ann\\web\\node_modules"},
       "explorer.exe /select, C:\\Users\\Ann\\web\\node_modules"},
      {{"C:\\Program Files\\x.exe", "a b"}, "\"C:\\Program Files\\x.exe\" \"a b\""},
      {{"x", ""}, "x \"\""},
      {{"x", "say \"hi\""}, "x \"say \\\"hi\\\"\""},
      // Backslashes double only before a quote, the closing one included.
      {{"x", "C:\\a b\\"}, "x \"C:\\a b\\\\\""},
      {{"x", "a\\\\\"b"}, "x \"a\\\\\\\\\\\"b\""},
      {{"x", "C:\\no\\quote\\"}, "x C:\\no\\quote\\"},
      {{"rundll32.exe", "url.dll,FileProtocolHandler", "http://127.0.0.1:8080/#tok"},
       "rundll32.exe url.dll,FileProtocolHandler http://127.0.0.1:8080/#tok"},
      {{"x", "tab\there"}, "x \"tab\there\""},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowsCommandLine(c.args), c.line) << c.line;
}

}  // namespace
}  // namespace pel::platform
