// The error report through the user's mail program, as its dialog sends it: a refused MAPISendMail is one line in
// the log, with the result the mail program gave; a sent, cancelled or logon-failed report counts as done.
#include "Engine/CMapiMessage.h"
#include "Engine/CrashReportDialog.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
ULONG g_Result = SUCCESS_SUCCESS;
int g_Calls = 0;

ULONG WINAPI AnswerSendMail(LHANDLE, ULONG_PTR, lpMapiMessage message, FLAGS, ULONG)
{
    ++g_Calls;
    return message->nRecipCount == 1 ? g_Result : MAPI_E_FAILURE;
}

struct ReportResult
{
    const char* name;
    ULONG result;
    bool done;
    const char* line; // the one line logged, empty for none
};

void PrintTo(const ReportResult& c, std::ostream* out)
{
    *out << c.name;
}

class MapiReportLine : public testing::TestWithParam<ReportResult>
{
  protected:
    void SetUp() override
    {
        g_Calls = 0;
        CMapiMessage::SetSendMailOverride(&AnswerSendMail);
    }
    void TearDown() override { CMapiMessage::SetSendMailOverride(nullptr); }
};
} // namespace

TEST_P(MapiReportLine, ARefusalIsOneLineWithTheMailProgramsResult)
{
    const ReportResult& c = GetParam();
    g_Result = c.result;
    LogWatch log;
    EXPECT_EQ(SendMapiErrorReport("The player stopped.", "support@reports.test"), c.done);
    EXPECT_EQ(g_Calls, 1);
    const std::string added = log.Added();
    const std::string line = c.line;
    EXPECT_EQ(Occurrences(added, "\n"), line.empty() ? 0u : 1u) << added;
    if (!line.empty())
    {
        EXPECT_NE(added.find(line + "\n"), std::string::npos) << added;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Results, MapiReportLine,
    testing::Values(ReportResult{"Sent", SUCCESS_SUCCESS, true, ""},
                    ReportResult{"Refused", MAPI_E_FAILURE, false, "Error: MAPISendMail returned 2"},
                    ReportResult{"RecipientUnknown", MAPI_E_UNKNOWN_RECIPIENT, false,
                                 "Error: MAPISendMail returned 14"},
                    ReportResult{"UserCancelled", MAPI_USER_ABORT, true, "Error: MAPISendMail returned 1"},
                    ReportResult{"LogonFailed", MAPI_E_LOGON_FAILURE, true, "Error: MAPISendMail returned 3"}),
    [](const testing::TestParamInfo<ReportResult>& info) { return info.param.name; });
