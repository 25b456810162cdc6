// The report service as a client meets it: `q8vantorpt serve` on loopback
// over a demo database. Every endpoint answers what the tool prints for the
// same call; the rights apply per user; and the security cases (no or a
// wrong token, path traversal, oversized requests, slow clients, malformed
// bodies and filter values) get the right status and nothing else.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/service/service_process.h"

namespace q8::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kAdmin = "tok-admin-0000";       // user 0, direct SQL
constexpr const char* kClerk = "tok-clerk-16394";      // user 16394: region 02 only
constexpr const char* kDemoOnly = "tok-demo-only-01";  // user 0, the source "demo" only

// A statement that runs for minutes: t_ICItem (100 rows) joined with itself
// five times.
constexpr const char* kEndless =
    "select count(*) from t_ICItem a, t_ICItem b, t_ICItem c, t_ICItem d, t_ICItem e";

class ServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ =
        new fs::path(fs::temp_directory_path() / ("q8-service-test-" + std::to_string(::getpid())));
    fs::remove_all(*dir_);
    fs::create_directories(*dir_);
    int status = -1;
    RunToolOutput(Q8_TOOL_PATH, {"demo-db", Db(), "--scale", "2000"}, &status);
    ASSERT_EQ(status, 0);
    const json config = {
        {"tableRights", true},
        {"defaultSource", "demo"},
        {"sources",
         {{"demo", {{"db", "demo.db"}}}, {"other", {{"db", "demo.db"}, {"language", "EN"}}}}},
        {"tokens",
         {{{"token", kAdmin}, {"user", 0}, {"name", "admin"}, {"sql", true}},
          {{"token", kClerk}, {"user", 16394}, {"name", "clerk"}},
          {{"token", kDemoOnly}, {"user", 0}, {"sources", {"demo"}}}}},
        {"limits",
         {{"maxBodyBytes", 4096},
          {"maxHeaders", 32},
          {"maxHeaderBytes", 8192},
          {"readTimeoutSeconds", 2},
          {"keepAliveSeconds", 2}}}};
    std::ofstream(*dir_ / "service.json") << config.dump(2);
    fs::permissions(*dir_ / "service.json", fs::perms::owner_read | fs::perms::owner_write);
    service_ = new ServiceProcess(Q8_TOOL_PATH, {"--config", (*dir_ / "service.json").string()});
    ASSERT_TRUE(service_->started()) << Log();
  }

  static void TearDownTestSuite() {
    if (service_ != nullptr) {
      EXPECT_EQ(service_->Stop(), 0) << Log();
      delete service_;
      service_ = nullptr;
    }
    fs::remove_all(*dir_);
    delete dir_;
  }

  static std::string Db() { return (*dir_ / "demo.db").string(); }

  static std::string Log() {
    std::string out;
    if (service_ != nullptr)
      for (const std::string& l : service_->Lines()) out += l + "\n";
    return out;
  }

  // The tool's output for the same call on the same database.
  static std::string Tool(std::vector<std::string> args, const std::string& format = "json") {
    std::vector<std::string> all{"--db", Db(), "--table-rights", "--format", format};
    all.insert(all.end(), args.begin(), args.end());
    return RunToolOutput(Q8_TOOL_PATH, all);
  }

  static httplib::Client Client(int port = 0) {
    httplib::Client c("127.0.0.1", port != 0 ? port : service_->port());
    c.set_read_timeout(120, 0);
    c.set_connection_timeout(10, 0);
    return c;
  }

  static httplib::Headers Auth(const std::string& token, httplib::Headers more = {}) {
    more.emplace("Authorization", "Bearer " + token);
    return more;
  }

  static httplib::Result Get(const std::string& path, const std::string& token = kAdmin,
                             httplib::Headers more = {}) {
    return Client().Get(path.c_str(), Auth(token, std::move(more)));
  }

  static httplib::Result Post(const std::string& path, const std::string& body,
                              const std::string& token = kAdmin) {
    return Client().Post(path.c_str(), Auth(token), body, "application/json");
  }

  // An error answer: its status and a JSON body of exactly number, source
  // and description; nothing of the data.
  static json ExpectError(const httplib::Result& r, int status, const std::string& what) {
    if (!r) {
      ADD_FAILURE() << what << ": no answer";
      return {};
    }
    EXPECT_EQ(r->status, status) << what << ": " << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8") << what;
    json j = json::parse(r->body, nullptr, false);
    EXPECT_TRUE(j.is_object() && j.size() == 3 && j["number"].is_number_integer() &&
                j["source"].is_string() && j["description"].is_string())
        << what << ": " << r->body;
    return j;
  }

  static inline fs::path* dir_ = nullptr;
  static inline ServiceProcess* service_ = nullptr;
};

// ---- Every method, as the tool gives it --------------------------------

TEST_F(ServiceTest, EveryEndpointAnswersWhatTheToolPrints) {
  const std::string period = "BDate=2024-01-01&EDate=2024-12-31";
  const struct {
    std::string path;
    std::vector<std::string> tool;
    std::string format;
  } cases[] = {
      {"/api/reports/2008608", {"report", "2008608"}, "json"},
      {"/api/reports/2008608?format=csv&IsOnlyJS=0&SalePrice=1&UnitCost=2",
       {"report", "2008608", "--filter", "IsOnlyJS=0", "--filter", "SalePrice=1", "--filter",
        "UnitCost=2"},
       "csv"},
      {"/api/reports/2008610?" + period + "&Status=2",
       {"report", "2008610", "--filter", "BDate=2024-01-01", "--filter", "EDate=2024-12-31",
        "--filter", "Status=2"},
       "json"},
      {"/api/reports/2008609?" + period + "&SumType=1&format=csv",
       {"report", "2008609", "--filter", "BDate=2024-01-01", "--filter", "EDate=2024-12-31",
        "--filter", "SumType=1"},
       "csv"},
      {"/api/reports/2008609?" + period +
           "&bLongNumber=true&BCustNumber=01.0001&ECustNumber=02.0002",
       {"report", "2008609", "--filter", "BDate=2024-01-01", "--filter", "EDate=2024-12-31",
        "--filter", "bLongNumber=true", "--filter", "BCustNumber=01.0001", "--filter",
        "ECustNumber=02.0002"},
       "json"},
      {"/api/reports/2008608/sql?format=csv&SalePrice=0",
       {"report", "2008608", "--sql", "--filter", "SalePrice=0"},
       "csv"},
      {"/api/reports", {"reports"}, "json"},
      {"/api/reports?group=20086&format=csv", {"reports", "--group", "20086"}, "csv"},
      {"/api/report-groups/20086", {"report-group", "20086"}, "json"},
      {"/api/report-groups/999", {"report-group", "999"}, "json"},
      {"/api/periods/current", {"period", "current"}, "json"},
      {"/api/periods/start-end?year=2024&period=3", {"period", "start-end", "2024", "3"}, "json"},
      {"/api/periods/start-date?period=2", {"period", "start-date", "2"}, "json"},
      {"/api/periods/previous?format=csv", {"period", "previous"}, "csv"},
      {"/api/periods/current-account", {"period", "current-account"}, "json"},
      {"/api/periods/end-date", {"period", "end-date"}, "json"},
      {"/api/stock-info?BStockNumber=09.001&EStockNumber=09.002",
       {"stock-info", "--filter", "BStockNumber=09.001", "--filter", "EStockNumber=09.002"},
       "json"},
      {"/api/rights", {"rights"}, "json"},
      {"/api/properties/UserID", {"property", "UserID"}, "json"},
      {"/api/properties/Language", {"property", "Language"}, "json"},
  };
  for (const auto& c : cases) {
    httplib::Result r = Get(c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, 200) << c.path << ": " << r->body;
    EXPECT_EQ(r->body, Tool(c.tool, c.format)) << c.path;
  }
}

TEST_F(ServiceTest, DirectSqlForTokensAllowedIt) {
  const std::string sql = "select top 3 FNumber, FName, FSalePrice from t_ICItem order by FNumber";
  httplib::Result r = Post("/api/query", json{{"sql", sql}}.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->body, Tool({"query", sql}));

  const std::string batch = "select FNumber from t_Stock where FNumber like '09%' order by FNumber";
  r = Post("/api/batch?format=csv", json{{"sql", batch}}.dump());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, Tool({"batch", batch}, "csv"));
  r = Post("/api/batch", json{{"sql", batch}}.dump());
  ASSERT_TRUE(r);
  const json j = json::parse(r->body);
  EXPECT_EQ(j["body"].dump() + "\n", Tool({"query", batch}));
  EXPECT_TRUE(j["header"].is_null());

  // A statement the database rejects is the client's fault: 400, with the
  // component's own error.
  const json e =
      ExpectError(Post("/api/query?lang=EN", json{{"sql", "select x from nowhere"}}.dump()), 400,
                  "bad statement");
  EXPECT_EQ(e["number"], -8000);
  EXPECT_EQ(e["source"], "Auto-parts report middle layer Q8VANTORpt.Data:GetData");

  for (const char* path : {"/api/query", "/api/batch"})
    ExpectError(Post(path, json{{"sql", sql}}.dump(), kClerk), 403, path);
  // A form body is not read as parameters.
  ExpectError(Client().Post("/api/query", Auth(kAdmin), "sql=select+1",
                            "application/x-www-form-urlencoded"),
              415, "form body");
  ExpectError(Get("/api/reports/2008608/sql", kClerk), 403, "report SQL");
}

TEST_F(ServiceTest, RightsApplyPerUser) {
  // The clerk sees region 02 only: fewer rows, exactly the tool's for the
  // same user.
  httplib::Result admin = Get("/api/reports/2008608?format=csv");
  httplib::Result clerk = Get("/api/reports/2008608?format=csv", kClerk);
  ASSERT_TRUE(admin && clerk);
  EXPECT_EQ(clerk->status, 200);
  const auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
  EXPECT_LT(lines(clerk->body), lines(admin->body));
  EXPECT_GT(lines(clerk->body), 2);
  EXPECT_EQ(clerk->body, Tool({"--user-id", "16394", "report", "2008608"}, "csv"));
  httplib::Result rights = Get("/api/rights", kClerk);
  ASSERT_TRUE(rights);
  EXPECT_NE(json::parse(rights->body)["Where"].get<std::string>().find("16394"), std::string::npos);
  EXPECT_EQ(Get("/api/properties/UserID", kClerk)->body, "\"16394\"\n");
}

TEST_F(ServiceTest, FiltersAsJsonBodyGiveTheSameRows) {
  httplib::Result get =
      Get("/api/reports/2008609?BDate=2024-01-01&EDate=2024-12-31&SumType=2&bLongNumber=true");
  httplib::Result post = Post(
      "/api/reports/2008609",
      R"({"BDate":"2024-01-01","EDate":"2024-12-31","SumType":2,"bLongNumber":true,"BItemNumber":null})");
  ASSERT_TRUE(get && post);
  EXPECT_EQ(post->status, 200) << post->body;
  EXPECT_EQ(post->body, get->body);
}

TEST_F(ServiceTest, LargeResultsAreStreamedInChunks) {
  httplib::Result r = Get("/api/reports/2008610?BDate=2024-01-01&EDate=2024-12-31&format=csv");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Transfer-Encoding"), "chunked");
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(r->get_header_value("Content-Disposition"), "attachment; filename=\"2008610.csv\"");
  const long rows = std::count(r->body.begin(), r->body.end(), '\n') - 1;
  EXPECT_EQ(r->get_header_value("X-Q8-Rows"), std::to_string(rows));
  const json sort = json::parse(r->get_header_value("X-Q8-Sort-Fields"));
  EXPECT_EQ(sort["DefaultOrderBy"], "FOrderNO,FCustID,FitemID,FSumSort");
}

// ---- Operations --------------------------------------------------------

TEST_F(ServiceTest, HealthAndViewerNeedNoToken) {
  httplib::Client c = Client();
  httplib::Result health = c.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(json::parse(health->body)["status"], "ok");
  httplib::Result page = c.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("viewer.js"), std::string::npos);
  for (const char* file : {"/viewer.js", "/viewer.css", "/index.html"}) {
    httplib::Result r = c.Get(file);
    ASSERT_TRUE(r) << file;
    EXPECT_EQ(r->status, 200) << file;
    EXPECT_FALSE(r->body.empty()) << file;
  }
}

TEST_F(ServiceTest, AccessLogLinePerRequestWithoutTokens) {
  ASSERT_TRUE(Get("/api/reports/2008608?BCustNumber=02&format=csv", kClerk));
  ExpectError(Get("/api/reports/2008608", "no-such-token"), 401, "wrong token");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the line follows the answer
  const std::regex line(
      R"re(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1 clerk\(user:16394\) )re"
      R"re(GET /api/reports/2008608 filters="(BCustNumber=02&format=csv|format=csv&BCustNumber=02)" )re"
      R"re(rows=\d+ ms=[0-9.]+ status=200$)re");
  bool found = false, unauthorized = false;
  for (const std::string& l : service_->Lines()) {
    found = found || std::regex_match(l, line);
    unauthorized = unauthorized || (l.find(" - GET /api/reports/2008608 ") != std::string::npos &&
                                    l.find("status=401") != std::string::npos);
    for (const char* token : {kAdmin, kClerk, kDemoOnly, "no-such-token"})
      EXPECT_EQ(l.find(token), std::string::npos) << l;
  }
  EXPECT_TRUE(found) << Log();
  EXPECT_TRUE(unauthorized) << Log();
}

// ---- Security ------------------------------------------------------------

TEST_F(ServiceTest, NoDataWithoutAValidToken) {
  const struct {
    const char* why;
    httplib::Headers headers;
  } cases[] = {
      {"no header", {}},
      {"wrong token", {{"Authorization", "Bearer tok-admin-0001"}}},
      {"token prefix", {{"Authorization", "Bearer tok-admin"}}},
      {"empty token", {{"Authorization", "Bearer "}}},
      {"basic scheme", {{"Authorization", "Basic dG9rLWFkbWluLTAwMDA="}}},
      {"token alone", {{"Authorization", kAdmin}}},
  };
  for (const auto& c : cases) {
    for (const char* path :
         {"/api/reports/2008608", "/api/session", "/api/reports/2008608/describe"}) {
      httplib::Result r = Client().Get(path, c.headers);
      const json e = ExpectError(r, 401, std::string(c.why) + " " + path);
      EXPECT_EQ(e["number"], 401);
      EXPECT_EQ(r->get_header_value("WWW-Authenticate"), "Bearer realm=\"q8vantorpt\"");
    }
  }
  // The scheme's name is read without regard to case.
  httplib::Result r =
      Client().Get("/api/session", {{"Authorization", std::string("bearer ") + kAdmin}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(ServiceTest, SourcesAndPropertiesStayOnTheServer) {
  ExpectError(Get("/api/reports/2008608?source=other", kDemoOnly), 403, "source not allowed");
  ExpectError(Get("/api/reports/2008608?source=nope"), 404, "unknown source");
  httplib::Result other = Get("/api/periods/end-date?source=other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
  for (const char* name : {"ConnectString", "Password", "DBMS%20Name%3BPWD"}) {
    httplib::Result r = Get(std::string("/api/properties/") + name);
    ExpectError(r, 403, name);
    EXPECT_EQ(r->body.find("Data Source"), std::string::npos);
  }
  httplib::Result session = Get("/api/session", kDemoOnly);
  ASSERT_TRUE(session);
  EXPECT_EQ(json::parse(session->body)["sources"], json::array({"demo"}));
  EXPECT_EQ(session->body.find("demo.db"), std::string::npos);
}

TEST_F(ServiceTest, MalformedRequestsAreRefusedWithTheirReason) {
  const struct {
    const char* method;
    std::string path;
    std::string body;
    httplib::Headers headers;
    int status;
    const char* says;  // in the English description
  } cases[] = {
      {"GET", "/api/reports/2008608?Foo=1", "", {}, 400, "reads no filter \"Foo\""},
      {"GET", "/api/reports/2008608?SumType=1", "", {}, 400, "reads no filter"},
      {"GET", "/api/reports/2008609?SumType=abc", "", {}, 400, "SumType"},
      {"GET", "/api/reports/2008610?BDate=2024-13-45", "", {}, 400, "BDate"},
      {"GET", "/api/reports/2008610?BDate=yesterday", "", {}, 400, "YYYY-MM-DD"},
      {"GET", "/api/reports/2008610?bLongNumber=maybe", "", {}, 400, "bLongNumber"},
      {"GET",
       "/api/reports/2008610?BDate=2024-01-01&BDate=2024-02-01",
       "",
       {},
       400,
       "more than once"},
      {"GET", "/api/reports/123", "", {}, 404, "no report 123"},
      {"GET", "/api/reports/2008608?lang=CHS%3BUserID%3D5", "", {}, 400, "language"},
      {"GET", "/api/reports/2008608?format=xml", "", {}, 400, "format"},
      {"GET", "/api/reports/2008608", "", {{"Accept", "text/html"}}, 406, "formats are json, csv"},
      {"GET", "/api/periods/start-end?year=abc&period=1", "", {}, 400, "year"},
      {"GET", "/api/periods/start-end?period=1", "", {}, 400, "year is missing"},
      {"GET", "/api/server-date?x=1", "", {}, 400, "x"},
      {"GET", "/api/stock-info?FItemID=1", "", {}, 400, "FItemID"},
      {"GET", "/api/nope", "", {}, 404, "Not found: /api/nope"},
      {"POST", "/api/reports/2008608", "{bad", {}, 400, "not valid JSON"},
      {"POST", "/api/reports/2008608", "[1,2]", {}, 400, "cannot be used"},
      {"POST", "/api/reports/2008608", R"({"BItemNumber":{"a":1}})", {}, 400, "BItemNumber"},
      {"POST", "/api/reports/2008608", R"({"Nope":1})", {}, 400, "reads no filter"},
      {"POST", "/api/reports/2008608", R"({"bLongNumber":"x"})", {}, 400, "bLongNumber"},
      {"POST", "/api/query", "select 1", {}, 400, "not valid JSON"},
      {"POST", "/api/query", R"({"sql":5})", {}, 400, "cannot be used"},
      {"POST", "/api/query", R"({"sql":"select 1","x":1})", {}, 400, "cannot be used"},
      {"POST", "/api/query", R"({"sql":"  "})", {}, 400, "sql is missing"},
  };
  for (const auto& c : cases) {
    httplib::Headers headers = Auth(kAdmin, c.headers);
    headers.emplace("Accept-Language", "en");
    httplib::Result r = std::string(c.method) == "POST"
                            ? Client().Post(c.path.c_str(), headers, c.body, "application/json")
                            : Client().Get(c.path.c_str(), headers);
    const json e = ExpectError(r, c.status, c.path + " " + c.body);
    if (e.is_object()) {
      EXPECT_NE(e["description"].get<std::string>().find(c.says), std::string::npos)
          << c.path << " " << c.body << ": " << e["description"];
      EXPECT_EQ(e["source"], "Q8VANTORpt report service");
    }
  }
}

TEST_F(ServiceTest, AReportAsAWorkbook) {
  for (const auto& [path, headers] :
       {std::pair{std::string("/api/reports/2008610?format=xlsx&BDate=2024-01-01&EDate=2024-12-31"),
                  httplib::Headers{}},
        std::pair{std::string("/api/reports/2008610?BDate=2024-01-01&EDate=2024-12-31"),
                  httplib::Headers{{"Accept",
                                    "application/vnd.openxmlformats-officedocument."
                                    "spreadsheetml.sheet"}}}}) {
    httplib::Result r = Client().Get(path.c_str(), Auth(kAdmin, headers));
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path << ": " << r->body.substr(0, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"),
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_NE(r->get_header_value("Content-Disposition").find("2008610.xlsx"), std::string::npos);
    // A zip archive, and the rows it holds are counted.
    ASSERT_GE(r->body.size(), 4u);
    EXPECT_EQ(r->body.substr(0, 2), "PK");
    EXPECT_GT(std::stoll(r->get_header_value("X-Q8-Rows")), 0);
  }
}

TEST_F(ServiceTest, ErrorsInTheCallersLanguage) {
  const struct {
    httplib::Headers headers;
    std::string query;
    const char* description;
  } cases[] = {
      {{{"Accept-Language", "en-US,en;q=0.9"}},
       "",
       "No access token: send it as Authorization: Bearer TOKEN."},
      {{{"Accept-Language", "zh-TW"}},
       "",
       "缺少存取權杖：請在請求標頭 Authorization: Bearer 中給出權杖。"},
      {{}, "", "缺少访问令牌：请在请求头 Authorization: Bearer 中给出令牌。"},  // the source's
      {{{"Accept-Language", "zh-CN"}},
       "?lang=EN",
       "No access token: send it as Authorization: Bearer TOKEN."},
  };
  for (const auto& c : cases) {
    const json e = ExpectError(Client().Get(("/api/reports/2008608" + c.query).c_str(), c.headers),
                               401, c.description);
    EXPECT_EQ(e["description"], c.description);
  }
  // The report's own texts follow the language too: the total row's label.
  httplib::Result en = Get("/api/reports/2008608?format=csv&lang=EN");
  ASSERT_TRUE(en);
  EXPECT_NE(en->body.find("\r\nTotal,"), std::string::npos);
}

TEST_F(ServiceTest, PathTraversalReachesNothing) {
  const struct {
    std::string target;
    bool viewer;  // the answer is the viewer's script
  } cases[] = {
      {"/../../../../etc/passwd", false},
      {"/%2e%2e/%2e%2e/%2e%2e/etc/passwd", false},
      {"/..%2f..%2f..%2fetc%2fpasswd", false},
      {"/viewer.js/../../../etc/passwd", false},
      {"/%2e%2e%2fCMakeLists.txt", false},
      {"//etc/passwd", false},
      {"/web/index.html", false},
      {"/service/web/viewer.js", false},
      {"/viewer.js%00.html", false},
      {"/viewer.js%2f..%2f..%2fserver.cpp", false},
      {"/VIEWER.JS", false},
      {"/viewer.js?../../etc/passwd", true},
  };
  for (const auto& c : cases) {
    const std::string answer = RawExchange(
        service_->port(), "GET " + c.target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const int status = RawStatus(answer);
    if (c.viewer) {
      EXPECT_EQ(status, 200) << c.target;
      EXPECT_NE(answer.find("'use strict';"), std::string::npos) << c.target;
    } else {
      EXPECT_TRUE(status == 404 || status == 400) << c.target << ": " << answer.substr(0, 200);
    }
    EXPECT_EQ(answer.find("root:"), std::string::npos) << c.target;
    EXPECT_EQ(answer.find("cmake_minimum_required"), std::string::npos) << c.target;
    EXPECT_EQ(answer.find("#include"), std::string::npos) << c.target;
  }
}

TEST_F(ServiceTest, OversizedRequestsAreRefused) {
  const auto request = [](const std::string& target, const std::string& headers,
                          const std::string& body = "") {
    std::string r = (body.empty() ? "GET " : "POST ") + target + " HTTP/1.1\r\nHost: x\r\n" +
                    "Authorization: Bearer " + kAdmin + "\r\nConnection: close\r\n" + headers;
    if (!body.empty())
      r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n";
    return r + "\r\n" + body;
  };
  std::string many, big;
  for (int i = 0; i < 40; ++i) many += "X-Filler-" + std::to_string(i) + ": 1\r\n";
  for (int i = 0; i < 4; ++i)
    big += "X-Big-" + std::to_string(i) + ": " + std::string(2500, 'a') + "\r\n";
  const struct {
    const char* why;
    std::string request;
    std::vector<int> statuses;
  } cases[] = {
      {"body past the limit",
       request("/api/query", "", json{{"sql", "select '" + std::string(5000, 'x') + "'"}}.dump()),
       {413}},
      {"too many header lines", request("/api/session", many), {431}},
      {"headers past the byte limit", request("/api/session", big), {431}},
      {"one header line past 8 KiB",
       request("/api/session", "X-Long: " + std::string(10000, 'a') + "\r\n"),
       {400, 431}},
      {"request line past 8 KiB",
       request("/api/reports/2008608?BItemNumber=" + std::string(9000, '1'), ""),
       {414}},
  };
  for (const auto& c : cases) {
    const std::string answer = RawExchange(service_->port(), c.request);
    const int status = RawStatus(answer);
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end())
        << c.why << ": " << answer.substr(0, 300);
    EXPECT_EQ(answer.find("\"columns\""), std::string::npos) << c.why;
  }
  // And the service goes on serving.
  httplib::Result r = Get("/api/periods/end-date");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(ServiceTest, SlowClientsAreDroppedWhileOthersAreServed) {
  // Clients that open a request and stall (the read limit is 2 s here).
  const std::vector<std::string> stalls = {
      "GET /api/reports/2008608 HTTP/1.1\r\nHost: x\r\n",  // headers never end
      "GET /api/repo",                                     // the request line never ends
      "POST /api/query HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer tok-admin-0000\r\n"
      "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"sql\":",  // body never ends
  };
  std::vector<std::future<std::string>> stalled;
  for (const std::string& s : stalls)
    stalled.push_back(
        std::async(std::launch::async, [&, s] { return RawExchange(service_->port(), s, 20); }));
  // Meanwhile the service answers others.
  for (int i = 0; i < 3; ++i) {
    httplib::Result r = Get("/api/periods/end-date");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  for (size_t i = 0; i < stalled.size(); ++i) {
    // The service gives up on each: the connection ends (answered with an
    // error or just closed), and no data went out.
    const std::string answer = stalled[i].get();
    const int status = RawStatus(answer);
    EXPECT_TRUE(status == 0 || status >= 400) << stalls[i] << ": " << answer.substr(0, 200);
    EXPECT_EQ(answer.find("\"columns\""), std::string::npos) << stalls[i];
  }
}

// ---- Limits, each on a service of its own ---------------------------------

class ServiceLimitsTest : public ServiceTest {
 protected:
  static std::unique_ptr<ServiceProcess> Start(std::vector<std::string> args) {
    std::vector<std::string> all{"--db", Db(), "--token", std::string(kAdmin) + ":0:sql"};
    all.insert(all.end(), args.begin(), args.end());
    auto s = std::make_unique<ServiceProcess>(Q8_TOOL_PATH, all);
    EXPECT_TRUE(s->started());
    return s;
  }
  static std::string LinesOf(const ServiceProcess& s) {
    std::string out;
    for (const std::string& l : s.Lines()) out += l + "\n";
    return out;
  }
  static httplib::Result Query(int port, const std::string& sql) {
    return Client(port).Post("/api/query", Auth(kAdmin), json{{"sql", sql}}.dump(),
                             "application/json");
  }
  // Waits until a component call runs (the health answer counts them), up
  // to 30 s.
  static bool WaitUntilRunning(int port) {
    for (int i = 0; i < 600; ++i) {
      httplib::Result r = Client(port).Get("/healthz");
      if (r && r->status == 200 && json::parse(r->body)["running"] == 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST_F(ServiceLimitsTest, TheTimeLimitCancelsTheStatement) {
  auto s = Start({"--request-seconds", "1"});
  const json e = ExpectError(Query(s->port(), kEndless), 504, "time limit");
  EXPECT_NE(e["description"].get<std::string>().find("1"), std::string::npos);
  // The run it held is free again.
  httplib::Result r = Query(s->port(), "select count(*) from t_ICItem");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(s->Stop(), 0);
}

TEST_F(ServiceLimitsTest, BusyRunsAreAnswered503WithRetryAfter) {
  auto s = Start({"--request-seconds", "5", "--concurrent-runs", "1", "--queued-runs", "0"});
  auto slow = std::async(std::launch::async, [&] { return Query(s->port(), kEndless); });
  EXPECT_TRUE(WaitUntilRunning(s->port())) << LinesOf(*s);
  httplib::Result busy = Client(s->port()).Get("/api/reports/2008608", Auth(kAdmin));
  ASSERT_TRUE(busy);
  ExpectError(busy, 503, "busy");
  EXPECT_EQ(busy->get_header_value("Retry-After"), "2");
  ExpectError(slow.get(), 504, "the slow one");
  EXPECT_EQ(s->Stop(), 0);
}

TEST_F(ServiceLimitsTest, SigtermLetsRunningRequestsFinish) {
  auto s = Start({"--concurrent-runs", "1", "--queued-runs", "0", "--shutdown-seconds", "30"});
  // A statement of a few seconds, running when SIGTERM comes.
  const std::string sql = "select count(*) from t_ICItem a, t_ICItem b, t_ICItem c, t_ICItem d";
  auto running = std::async(std::launch::async, [&] { return Query(s->port(), sql); });
  ASSERT_TRUE(WaitUntilRunning(s->port())) << LinesOf(*s);
  EXPECT_EQ(s->Stop(), 0);
  httplib::Result r = running.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_NE(r->body.find("100000000"), std::string::npos) << r->body;
}

TEST_F(ServiceLimitsTest, SigtermCancelsWhatOutlivesTheShutdownDeadline) {
  auto s = Start({"--concurrent-runs", "1", "--queued-runs", "0", "--shutdown-seconds", "1"});
  auto endless = std::async(std::launch::async, [&] { return Query(s->port(), kEndless); });
  ASSERT_TRUE(WaitUntilRunning(s->port())) << LinesOf(*s);
  EXPECT_EQ(s->Stop(), 0);
  const json e = ExpectError(endless.get(), 503, "cancelled at shutdown");
  EXPECT_EQ(e["number"], 503);
  bool stopped = false;
  for (const std::string& l : s->Lines()) stopped = stopped || l == "q8vantorpt serve: stopped";
  EXPECT_TRUE(stopped);
}

TEST_F(ServiceLimitsTest, WithoutTokensARunTokenIsMadeAndPrinted) {
  ServiceProcess s(Q8_TOOL_PATH, {"--db", Db()});
  ASSERT_TRUE(s.started());
  // The token of this run and the viewer's sign-in link carrying it.
  std::string token, link;
  const std::string says = "this run's token (user 0, no direct SQL) is ";
  for (int i = 0; i < 200 && link.empty(); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const std::string& l : s.Lines()) {
      if (l.find(says) != std::string::npos) token = l.substr(l.find(says) + says.size());
      if (l.find("/#token=") != std::string::npos) link = l;
    }
  }
  ASSERT_EQ(token.size(), 64u) << LinesOf(s);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(link.find(":" + std::to_string(s.port()) + "/#token=" + token), std::string::npos);

  // Still no token, no data; with it, the reports and lookups of user 0 but
  // no direct SQL.
  httplib::Client c = Client(s.port());
  ExpectError(c.Get("/api/periods/current"), 401, "no token");
  ExpectError(c.Get("/api/periods/current", Auth("wrong")), 401, "wrong token");
  httplib::Result period = c.Get("/api/periods/current", Auth(token));
  ASSERT_TRUE(period);
  EXPECT_EQ(period->status, 200) << period->body;
  EXPECT_EQ(json::parse(period->body)["CurrentYear"], 2024);
  ExpectError(c.Post("/api/query", Auth(token), R"({"sql":"select 1"})", "application/json"), 403,
              "direct SQL");
  EXPECT_EQ(s.Stop(), 0);

  // Two runs, two tokens.
  ServiceProcess again(Q8_TOOL_PATH, {"--db", Db()});
  ASSERT_TRUE(again.started());
  bool printed = false, same = false;
  for (int i = 0; i < 200 && !printed; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const std::string& l : again.Lines()) {
      printed = printed || l.find(says) != std::string::npos;
      same = same || l.find(token) != std::string::npos;
    }
  }
  EXPECT_TRUE(printed);
  EXPECT_FALSE(same);
}

TEST_F(ServiceLimitsTest, StartRefusesWhatCannotServe) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"serve", "--db", "/nonexistent.db", "--token", "abcdefgh:0"}, 2, "not found"},
      {{"serve", "--token", "abcdefgh:0"}, 2, "no data source"},
      {{"serve", "--db", "x.db", "--token", "abcdefgh"}, 2, "TOKEN:USERID"},
      {{"serve", "--db", "x.db", "--token", "a:0", "--user-id", "5"},
       2,
       "each token names its user"},
      {{"serve", "--config", "/nonexistent.json", "--token", "a:0"}, 2, "cannot read"},
  };
  for (const auto& c : cases) {
    const std::string cmd_err = (*dir_ / "err.txt").string();
    std::string cmd = std::string("cd ") + dir_->string() +
                      " && touch x.db && env -u Q8VANTORPT_DSN " + Q8_TOOL_PATH;
    for (const std::string& a : c.args) cmd += " '" + a + "'";
    cmd += " 2>" + cmd_err;
    const int raw = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << cmd;
    std::ifstream in(cmd_err);
    const std::string err((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace q8::testing
