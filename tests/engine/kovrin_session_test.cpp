// Sessions and databases: the default session, auto-named sessions,
// temporary databases for folders, reference counts, what closing and
// stopping do to joined datasets, passwords, and the name rules.
#include "engine/kovrin_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/engine_error.h"
#include "engine/session.h"
#include "platform/db/database_error.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::engine {
namespace {

// Runs f and returns the text of the EDatabaseError it throws, or an empty string when it returns
// normally, so a table of cases can write "" for success. An exception of another type passes
// through and fails the test.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const db::EDatabaseError& e) {
    return e.what();
  }
  return "";
}

// A dataset as the binding joins it: OpenDatabase on open, RemoveDataSet
// and CloseDatabase on close.
class FakeDataSet : public db::TComponent, public TKovrinDatabaseClient {
 public:
  FakeDataSet(db::TComponent* owner, std::string database_name,
              std::vector<std::string>* log = nullptr)
      : db::TComponent(owner), database_name_(std::move(database_name)), log_(log) {
    // By the time this body runs the members are initialised and virtual calls reach FakeDataSet's
    // own overrides, which would not yet hold inside the db::TComponent constructor.
    CompleteInsert();
  }
  // Leaves the database while this object is still whole; otherwise the database would keep a
  // pointer to a destroyed dataset and a reference nobody gives back.
  ~FakeDataSet() override { Close(); }

  const std::string& SessionName() const override { return session_name_; }
  void SetSessionName(const std::string& name) override {
    // A joined dataset belongs to the session it was opened in, so a rename now would make the
    // stored name disagree with the database it holds.
    if (database_ != nullptr) throw db::EDatabaseError("joined");
    session_name_ = name;
  }
  // A database that closes calls this on its datasets. Going through Close gives back the
  // reference and writes the log line exactly as a voluntary close does.
  void Disconnect() override { Close(); }

  void Open() {
    // A second Open must not take another reference, because Close gives back a single one.
    if (database_ != nullptr) return;
    // The session is looked up by name at open time, so an empty name leads to the default
    // session. OpenDatabase takes the reference that Close later returns through CloseDatabase.
    database_ = Sessions().GetSession(session_name_).OpenDatabase(database_name_, Owner());
    database_->AddDataSet(this);
  }
  void Close() {
    if (database_ == nullptr) return;
    if (log_ != nullptr) log_->push_back("close " + Name());
    TKovrinDatabase* db = database_;
    // Cleared before the calls below, so that a Disconnect arriving while the database is being
    // left finds nothing to do and returns.
    database_ = nullptr;
    db->RemoveDataSet(this);
    // Must come last: CloseDatabase may free a temporary database that has reached zero
    // references, so db is not touched afterwards. Session() is null when the session was
    // destroyed before the database, and then there is no one to give the reference to.
    if (db->Session() != nullptr) db->Session()->CloseDatabase(db);
  }
  TKovrinDatabase* Database() const { return database_; }

 private:
  std::string database_name_;
  std::string session_name_;
  // Not owned. While non-null, this dataset holds one reference and is listed among the database's
  // datasets.
  TKovrinDatabase* database_ = nullptr;
  // May be null. It has to outlive the dataset, because the destructor closes and may still append
  // a line.
  std::vector<std::string>* log_;
};

// The default session, the engine and the password dialog are shared by the whole process, so the
// fixture checks a stopped state before a test and restores it afterwards.
class SessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(DefaultSession().Active());
    ASSERT_FALSE(EngineInitialized());
  }
  void TearDown() override {
    // A test's dialog may capture its local variables, which are gone by now.
    SetPasswordDialog({});
    DefaultSession().SetKeepConnections(true);
    // Stopping the default session frees its temporary databases and shuts the engine down; the
    // checks below then catch anything a test left behind. The test's own sessions and databases
    // are locals and have already been destroyed, so one session remains.
    DefaultSession().SetActive(false);
    EXPECT_EQ(Sessions().Count(), 1);
    EXPECT_EQ(DefaultSession().DatabaseCount(), 0);
    EXPECT_FALSE(EngineInitialized());
  }
};

// ------------------------------------------------------------ sessions

TEST_F(SessionsTest, DefaultSessionIsFoundByEmptyNameAndIgnoringCase) {
  TKovrinSession& d = DefaultSession();
  EXPECT_EQ(d.SessionName(), "Default");
  EXPECT_TRUE(d.IsDefault());
  EXPECT_TRUE(d.IsFirstSession());
  EXPECT_EQ(d.EngineVersion(), "1.21");
  // Setting the version raises no error and has no effect on what is read back.
  d.SetEngineVersion("9.99");
  EXPECT_EQ(d.EngineVersion(), "1.21");
  EXPECT_TRUE(d.KeepConnections());
  struct Case {
    const char* name;
    TKovrinSession* expected;
  };
  TKovrinSession work;
  work.SetSessionName("Work");
  // Case is ignored but blanks are not: "Work " with its trailing space finds nothing. FindSession
  // answers null for an unknown name, where GetSession throws.
  const Case cases[] = {{"", &d},        {"Default", &d},    {"dEFAULT", &d},    {"work", &work},
                        {"WORK", &work}, {"Work ", nullptr}, {"nosuch", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Sessions().FindSession(c.name), c.expected);
  }
  EXPECT_EQ(ErrorOf([] { (void)Sessions().GetSession("nosuch"); }),
            "Session name nosuch is not valid.");
}

TEST_F(SessionsTest, SecondSessionStartsDefaultFirstAndDefaultStopShutsEngineDown) {
  TKovrinSession other;
  other.SetSessionName("Other");
  std::vector<std::string> started;
  DefaultSession().OnStartup = [&](db::TComponent&) { started.push_back("Default"); };
  other.OnStartup = [&](db::TComponent&) { started.push_back("Other"); };
  // Starting this session also starts the inactive default session. The handlers record the order
  // in which they fire: Other, then Default.
  other.SetActive(true);
  // The handler refers to the local vector and the default session outlives this test, so it is
  // removed before the vector goes.
  DefaultSession().OnStartup = nullptr;
  EXPECT_EQ(started, (std::vector<std::string>{"Other", "Default"}));
  ASSERT_TRUE(DefaultSession().Active());
  ASSERT_TRUE(other.Active());
  EXPECT_TRUE(EngineInitialized());
  EXPECT_NE(other.FileSession(), DefaultSession().FileSession());
  EXPECT_FALSE(other.IsFirstSession());

  other.MakeCurrent();
  EXPECT_EQ(&CurrentFileSession(), other.FileSession());
  // The session being stopped is the current one, so the default session's file session has to
  // take its place; otherwise the current file session would be one that no longer exists.
  other.SetActive(false);
  EXPECT_EQ(other.FileSession(), nullptr);
  EXPECT_EQ(&CurrentFileSession(), DefaultSession().FileSession());

  DefaultSession().SetActive(false);
  EXPECT_FALSE(EngineInitialized());
  // MakeCurrent starts an inactive session and makes it current.
  other.MakeCurrent();
  EXPECT_TRUE(DefaultSession().Active());
  EXPECT_EQ(&CurrentFileSession(), other.FileSession());
}

TEST_F(SessionsTest, EngineShutDownBehindTheDefaultSessionLeavesItInactiveNotDangling) {
  TKovrinSession& d = DefaultSession();
  // Adding a password starts the session, so no explicit SetActive is needed here.
  d.AddPassword("before");
  ASSERT_TRUE(d.Active());
  EngineShutdown();  // frees the start-up session the default session took
  EXPECT_FALSE(d.Active());
  EXPECT_EQ(d.FileSession(), nullptr);
  d.AddPassword("after");  // starts the engine afresh
  ASSERT_TRUE(d.Active());
  EXPECT_EQ(d.FileSession(), StartupFileSession());
  EXPECT_TRUE(d.FileSession()->FindPassword("after"));
  // Passwords live in the engine's file session. The one added earlier went with that session and
  // is not added again on restart.
  EXPECT_FALSE(d.FileSession()->FindPassword("before"));

  // An engine started before the default session: it takes the start-up
  // session, never another session made current meanwhile.
  d.SetActive(false);
  EngineInit();
  auto stray = CreateFileSession();
  // Puts a foreign session in the current slot before d starts, so a d that simply adopted the
  // current file session would fail the comparison with StartupFileSession below.
  SetCurrentFileSession(stray.get());
  d.MakeCurrent();
  EXPECT_EQ(d.FileSession(), StartupFileSession());
  EXPECT_EQ(&CurrentFileSession(), d.FileSession());
}

TEST_F(SessionsTest, SessionNameRules) {
  TKovrinSession a;
  // The name is checked before anything is started, so the failure leaves both this session and
  // the default one inactive.
  EXPECT_EQ(ErrorOf([&] { a.SetActive(true); }), "Session name is missing.");
  EXPECT_FALSE(a.Active());
  EXPECT_FALSE(DefaultSession().Active());

  a.SetSessionName("Alpha");
  TKovrinSession b;
  struct Case {
    const char* name;
    const char* error;
  };
  const Case cases[] = {
      {"alpha", "Session name alpha already exists."},
      {"DEFAULT", "Session name DEFAULT already exists."},
      {"Beta", ""},
      {"", ""},  // an empty name is never a duplicate
  };
  // The cases share b and run in order: the first two are refused and leave it unnamed, "Beta"
  // renames it, and the empty name then clears it again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { b.SetSessionName(c.name); }), c.error);
  }
  // The duplicate check must leave out the session being renamed, or a change of case alone would
  // be refused.
  a.SetSessionName("alpha");  // its own name in another case
  EXPECT_EQ(a.SessionName(), "alpha");
  // From here the name is frozen, and so is the automatic naming that would change it.
  a.SetActive(true);
  EXPECT_EQ(ErrorOf([&] { a.SetSessionName("Gamma"); }),
            "Cannot perform this operation on an active session.");
  EXPECT_EQ(ErrorOf([&] { a.SetAutoSessionName(true); }),
            "Cannot perform this operation on an active session.");
}

TEST_F(SessionsTest, StreamedActiveStartsWhenLoaded) {
  TKovrinSession s;
  s.BeginLoading();
  // Active is deliberately set before the name. Acted on at once it would fail with "Session name
  // is missing.", so while loading it is just remembered and EndLoading carries it out.
  s.SetActive(true);
  s.SetSessionName("Streamed");
  EXPECT_FALSE(s.Active());
  s.EndLoading();
  EXPECT_TRUE(s.Active());
}

TEST_F(SessionsTest, StreamedDatabaseConnectsWhenLoadedAndFindsItsSession) {
  TKovrinSession work;
  work.SetSessionName("Work");
  TKovrinDatabase db;
  db.BeginLoading();
  // Connected arrives before both names, so it has to wait for EndLoading, when the session can be
  // found and the database name is known.
  db.SetConnected(true);
  db.SetSessionName("WORK");
  db.SetDatabaseName("CAL");
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(db.Session(), &DefaultSession());  // resolved only when loaded
  db.EndLoading();
  EXPECT_TRUE(db.Connected());
  EXPECT_EQ(db.Session(), &work);
  // Connecting the database started its session. The counts below show that the database also
  // moved from the default session's list to the list of the session it named.
  EXPECT_TRUE(work.Active());
  EXPECT_EQ(DefaultSession().DatabaseCount(), 0);
  EXPECT_EQ(work.DatabaseCount(), 1);

  // Without the streamed Connected the session is looked up but not started.
  TKovrinSession idle;
  idle.SetSessionName("Idle");
  TKovrinDatabase quiet;
  quiet.BeginLoading();
  quiet.SetSessionName("idle");
  quiet.EndLoading();
  EXPECT_EQ(quiet.Session(), &idle);
  EXPECT_FALSE(idle.Active());
}

TEST_F(SessionsTest, PrivateDirReadsUpperCased) {
  TKovrinSession s;
  s.SetSessionName("P");
  s.SetPrivateDir("/tmp/Priv");
  // The upper-casing happens on reading. The stored path keeps its case, as the value handed to
  // the file session shows, which matters on file systems that tell case apart.
  EXPECT_EQ(s.PrivateDir(), "/TMP/PRIV");
  s.SetActive(true);
  EXPECT_EQ(s.FileSession()->PrivateDir, "/tmp/Priv");  // handed over on start
  // With the session active, a new value goes straight through to the file session.
  s.SetPrivateDir("/var/x");
  EXPECT_EQ(s.FileSession()->PrivateDir, "/var/x");
  EXPECT_EQ(s.PrivateDir(), "/VAR/X");
  s.FileSession()->PrivateDir = "/engine/side";
  EXPECT_EQ(s.PrivateDir(), "/ENGINE/SIDE");  // while active: the engine session's
}

// ---------------------------------------------------------- auto names

TEST_F(SessionsTest, AutoNamesTakeComponentNameAndLowestFreeNumber) {
  // One form for each session, because an auto-named session must be the only session on its
  // owner.
  db::TComponent form1;
  db::TComponent form2;
  db::TComponent form3;
  auto* s1 = db::MakeOwned<TKovrinSession>(form1);
  s1->SetName("Session1");
  s1->SetAutoSessionName(true);
  // The name is the component name, an underscore and the number plus one: number 0 gives
  // "Session1_1".
  EXPECT_EQ(s1->SessionName(), "Session1_1");
  EXPECT_EQ(s1->AutoSessionNumber(), 0);
  auto* s2 = db::MakeOwned<TKovrinSession>(form2);
  s2->SetName("Session1");  // same component name on another form
  s2->SetAutoSessionName(true);
  // Numbers are shared by all auto-named sessions and not counted per component name, so the
  // second session gets number 1 and the suffix 2.
  EXPECT_EQ(s2->SessionName(), "Session1_2");
  auto* s3 = db::MakeOwned<TKovrinSession>(form3);
  s3->SetAutoSessionName(true);  // no component name
  EXPECT_EQ(s3->SessionName(), "_3");

  // Releasing a number makes it the lowest free one again.
  s1->SetAutoSessionName(false);
  EXPECT_EQ(s1->AutoSessionNumber(), -1);
  EXPECT_EQ(s1->SessionName(), "Session1_1");  // the name stays
  // With automatic naming off, the name can be set by hand again.
  s1->SetSessionName("Manual");
  db::TComponent form4;
  auto* s4 = db::MakeOwned<TKovrinSession>(form4);
  s4->SetName("Late");
  s4->SetAutoSessionName(true);
  // Number 0 is the lowest free one although 1 and 2 are still in use, hence the suffix 1.
  EXPECT_EQ(s4->SessionName(), "Late_1");
  // Renaming the component renames the session; setting the session name
  // of an auto-named session is refused.
  s4->SetName("Renamed");
  EXPECT_EQ(s4->SessionName(), "Renamed_1");
  EXPECT_EQ(ErrorOf([&] { s4->SetSessionName("X"); }),
            "Cannot perform this operation on the active auto-session.");
  // Freeing a session gives its number back.
  EXPECT_TRUE(db::FreeComponent(s2));
  db::TComponent form5;
  auto* s5 = db::MakeOwned<TKovrinSession>(form5);
  s5->SetName("S");
  s5->SetAutoSessionName(true);
  // The freed s2 held number 1, which s5 now takes, so its suffix is 2.
  EXPECT_EQ(s5->SessionName(), "S_2");
}

TEST_F(SessionsTest, AutoSessionMustBeAloneOnItsOwner) {
  db::TComponent form;
  auto* first = db::MakeOwned<TKovrinSession>(form);
  first->SetName("A");
  auto* second = db::MakeOwned<TKovrinSession>(form);
  second->SetName("B");
  EXPECT_EQ(ErrorOf([&] { first->SetAutoSessionName(true); }),
            "The active auto-session can be the only active session.");
  // The refusal must leave the flag off; otherwise the session would count as auto-named without
  // having a number.
  EXPECT_FALSE(first->AutoSessionName());
  EXPECT_TRUE(db::FreeComponent(second));
  first->SetAutoSessionName(true);
  // Here the newcomer is refused while it joins the owner. The half-made session must vanish from
  // the owner and from the session list, which leaves one component on the form and two sessions:
  // the default one and first.
  EXPECT_EQ(ErrorOf([&] { db::MakeOwned<TKovrinSession>(form); }),
            "This auto-session already exists.");
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(Sessions().Count(), 2);
}

TEST_F(SessionsTest, AutoNameReachesTheOwnersDataSetsAndDatabases) {
  db::TComponent form;
  auto* before_ds = db::MakeOwned<FakeDataSet>(form, "x");
  auto* before_db = db::MakeOwned<TKovrinDatabase>(form);
  auto* session = db::MakeOwned<TKovrinSession>(form);
  session->SetName("Sess");
  // Turning automatic naming on pushes the name to components already on the owner. The database's
  // session pointer has to move along with the name, not just the text.
  session->SetAutoSessionName(true);
  EXPECT_EQ(before_ds->SessionName(), "Sess_1");
  EXPECT_EQ(before_db->SessionName(), "Sess_1");
  EXPECT_EQ(before_db->Session(), session);
  // Components that join the owner later take the name as they arrive.
  auto* after_ds = db::MakeOwned<FakeDataSet>(form, "y");
  auto* after_db = db::MakeOwned<TKovrinDatabase>(form);
  EXPECT_EQ(after_ds->SessionName(), "Sess_1");
  EXPECT_EQ(after_db->Session(), session);
  // Both databases of the form are now listed here and none is left in the default session's list,
  // so the move did not register them twice.
  EXPECT_EQ(session->DatabaseCount(), 2);
  EXPECT_EQ(DefaultSession().DatabaseCount(), 0);
  // A rename travels the same way to early and late components, and the databases stay attached to
  // the same session object.
  session->SetName("Next");
  EXPECT_EQ(before_ds->SessionName(), "Next_1");
  EXPECT_EQ(after_db->SessionName(), "Next_1");
  EXPECT_EQ(after_db->Session(), session);
}

// ------------------------------------------------------------ databases

TEST_F(SessionsTest, TemporaryDatabaseForAFolderReadsItsNameAsDirectory) {
  struct Case {
    const char* name;
    const char* directory;
  };
  // A slash, a backslash or a colon marks a name as a folder, and Directory then returns it
  // unchanged. Names without any of them give an empty directory.
  const Case cases[] = {
      {"/home/user/Vellora", "/home/user/Vellora"},
      {"relative/dir", "relative/dir"},
      {"C:\\DATA", "C:\\DATA"},
      {"A:", "A:"},
      {"", ""},          // the process's current directory
      {"CALENDAR", ""},  // a plain word names no folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No database has this name yet, so the session creates a temporary one, connects it and owns
    // it. The caller receives it with one reference.
    TKovrinDatabase* db = DefaultSession().OpenDatabase(c.name);
    EXPECT_TRUE(db->Temporary());
    EXPECT_TRUE(db->Connected());
    EXPECT_EQ(db->RefCount(), 1);
    EXPECT_EQ(db->DatabaseName(), c.name);
    EXPECT_EQ(db->Directory(), c.directory);
    EXPECT_EQ(db->Owner(), &DefaultSession());
    EXPECT_TRUE(DefaultSession().Active());
    DefaultSession().SetActive(false);  // frees every temporary database
    EXPECT_EQ(DefaultSession().DatabaseCount(), 0);
  }
}

TEST_F(SessionsTest, FolderNamesCompareExactlyAndWordsIgnoringCase) {
  struct Case {
    const char* first;
    const char* second;
    bool same;
  };
  // Folder names must match byte for byte, so a trailing slash counts, and so does the case of a
  // drive path. Plain words ignore case.
  const Case cases[] = {
      {"/data/Cal", "/data/Cal", true},
      {"/data/Cal", "/data/cal", false},
      {"/data/cal", "/data/cal/", false},
      {"C:\\X", "c:\\x", false},
      {"Cal", "CAL", true},
      {"Cal", "Cal2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " | " + c.second);
    EXPECT_EQ(SameDatabaseName(c.first, c.second), c.same);
    TKovrinDatabase* a = DefaultSession().OpenDatabase(c.first);
    TKovrinDatabase* b = DefaultSession().OpenDatabase(c.second);
    // OpenDatabase has to agree with SameDatabaseName. "Cal" and "CAL" give one database with two
    // references; "Cal" and "Cal2" give two databases with one each.
    EXPECT_EQ(a == b, c.same);
    EXPECT_EQ(a->RefCount(), c.same ? 2 : 1);
    EXPECT_EQ(DefaultSession().DatabaseCount(), c.same ? 1 : 2);
    // Frees both temporary databases so that the next pair starts with an empty session; a and b
    // are invalid from here on.
    DefaultSession().SetActive(false);
  }
}

TEST_F(SessionsTest, ReferenceCountsDecideWhatClosingDoes) {
  struct Case {
    bool keep_connections;
    bool freed_at_zero;
  };
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(c.keep_connections);
    // Set before the datasets open, because the temporary database they create shows this value as
    // its own KeepConnection.
    DefaultSession().SetKeepConnections(c.keep_connections);
    db::TComponent form;
    FakeDataSet one(&form, "/srv/cal");
    FakeDataSet two(&form, "/srv/cal");
    one.Open();
    two.Open();
    TKovrinDatabase* db = one.Database();
    ASSERT_EQ(db, two.Database());
    EXPECT_EQ(db->RefCount(), 2);
    EXPECT_EQ(db->DataSetCount(), 2);
    EXPECT_EQ(db->KeepConnection(), c.keep_connections);
    one.Close();
    ASSERT_EQ(DefaultSession().DatabaseCount(), 1);
    EXPECT_EQ(db->RefCount(), 1);
    EXPECT_TRUE(db->Connected());
    // The last reference goes here. Without KeepConnection the database is freed and db dangles,
    // so that branch looks at the session's count and leaves the pointer alone.
    two.Close();
    if (c.freed_at_zero) {
      EXPECT_EQ(DefaultSession().DatabaseCount(), 0);
    } else {
      ASSERT_EQ(DefaultSession().DatabaseCount(), 1);
      EXPECT_EQ(db->RefCount(), 0);
      EXPECT_TRUE(db->Connected());
      // Reopening finds the kept database again.
      one.Open();
      EXPECT_EQ(one.Database(), db);
      EXPECT_EQ(db->RefCount(), 1);
      one.Close();
    }
    // Frees the database that was kept at zero references, so the next case cannot find it.
    DefaultSession().SetActive(false);
  }
}

TEST_F(SessionsTest, PersistentDatabaseAtZeroReferencesDisconnectsOnlyWithoutKeepConnection) {
  TKovrinDatabase db;
  db.SetDatabaseName("CAL");
  db.SetDirectory("/srv/cal");
  db::TComponent form;
  // The name differs in case from "CAL" but still finds the component, so no temporary database is
  // created.
  FakeDataSet ds(&form, "cal");
  ds.Open();
  EXPECT_EQ(ds.Database(), &db);
  EXPECT_EQ(db.Directory(), "/srv/cal");
  EXPECT_FALSE(db.Temporary());
  ds.Close();
  EXPECT_TRUE(db.Connected());  // KeepConnection by default
  // The flag takes effect at once when nothing is joined; it does not wait for the next close.
  db.SetKeepConnection(false);  // no references: disconnects at once
  EXPECT_FALSE(db.Connected());
  // Joining connects the database again, and giving back the last reference now disconnects it.
  ds.Open();
  ds.Close();
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(DefaultSession().DatabaseCount(), 1);  // never freed: not temporary
}

TEST_F(SessionsTest, DatabaseNameRules) {
  struct Case {
    const char* name;
    const char* error;
  };
  const Case cases[] = {
      {"CAL", ""},
      {"/data", "Database name /data is not valid."},
      {"data/sub", "Database name data/sub is not valid."},
      {"C:\\DATA", "Database name C:\\DATA is not valid."},
      {"a:b", "Database name a:b is not valid."},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh database for each case, so a name accepted earlier cannot cause a duplicate error
    // later.
    TKovrinDatabase db;
    EXPECT_EQ(ErrorOf([&] { db.SetDatabaseName(c.name); }), c.error);
  }
  TKovrinDatabase unnamed;
  // An empty name may be set, as the last case shows; it is refused when the database is opened.
  EXPECT_EQ(ErrorOf([&] { unnamed.Open(); }), "Database name is missing.");
  EXPECT_FALSE(unnamed.Connected());

  TKovrinDatabase db;
  db.SetDatabaseName("CAL");
  db.Open();
  const char* open_error = "Cannot perform this operation on an open database.";
  EXPECT_EQ(ErrorOf([&] { db.SetDatabaseName("OTHER"); }), open_error);
  EXPECT_EQ(ErrorOf([&] { db.SetDirectory("/x"); }), open_error);
  // Refused even though "Default" names the session the database already belongs to.
  EXPECT_EQ(ErrorOf([&] { db.SetSessionName("Default"); }), open_error);
  db.SetDatabaseName("CAL");  // unchanged: fine
  db.Close();
  db.SetDirectory("/x");
  EXPECT_EQ(db.Directory(), "/x");
}

TEST_F(SessionsTest, DuplicateDatabaseNames) {
  TKovrinDatabase first;
  first.SetDatabaseName("CAL");
  TKovrinDatabase second;
  EXPECT_EQ(ErrorOf([&] { second.SetDatabaseName("cal"); }), "Database name cal already exists.");
  // A refused name leaves the previous one in place, here the empty one.
  EXPECT_EQ(second.DatabaseName(), "");
  // Two HandleShared databases may share a name.
  first.SetHandleShared(true);
  second.SetHandleShared(true);
  second.SetDatabaseName("cal");
  first.Open();
  second.Open();
  // Sharing the name also means sharing one connection.
  EXPECT_EQ(second.Connection(), first.Connection());

  // A temporary database without references gives way to a component;
  // one still in use does not.
  TKovrinDatabase* temp = DefaultSession().OpenDatabase("WORK");
  TKovrinDatabase third;
  // temp still holds the reference that OpenDatabase handed out, so its name is not free yet.
  EXPECT_EQ(ErrorOf([&] { third.SetDatabaseName("work"); }), "Database name work already exists.");
  DefaultSession().CloseDatabase(temp);  // kept (KeepConnection), no references
  ASSERT_EQ(DefaultSession().FindDatabase("WORK"), temp);
  // Taking the name frees the unused temporary database, so temp must not be used afterwards. The
  // count of 3 below is first, second and third.
  third.SetDatabaseName("work");
  EXPECT_EQ(DefaultSession().FindDatabase("WORK"), &third);
  EXPECT_EQ(DefaultSession().DatabaseCount(), 3);
}

TEST_F(SessionsTest, FindDatabasePrefersTheOwnersSharedDatabase) {
  db::TComponent form;
  TKovrinDatabase plain;
  plain.SetDatabaseName("CAL");
  // Both databases need the flag, since otherwise the second "cal" would be refused as a
  // duplicate.
  plain.SetHandleShared(true);
  auto* mine = db::MakeOwned<TKovrinDatabase>(form);
  mine->SetHandleShared(true);
  mine->SetDatabaseName("cal");
  EXPECT_EQ(DefaultSession().FindDatabase("Cal"), &plain);
  // With an owner given, the shared database on that owner wins over plain. Without an owner, or
  // with one that has no such database, the answer is plain.
  EXPECT_EQ(DefaultSession().FindDatabase("Cal", &form), mine);
  db::TComponent stranger;
  EXPECT_EQ(DefaultSession().FindDatabase("Cal", &stranger), &plain);
  EXPECT_EQ(DefaultSession().FindDatabase("nosuch"), nullptr);
  TKovrinDatabase unnamed;  // a component without a name is never found
  EXPECT_EQ(DefaultSession().FindDatabase(""), nullptr);
}

TEST_F(SessionsTest, DisconnectClosesDataSetsLastFirstAndNeverFreesItself) {
  std::vector<std::string> log;
  // With this setting a temporary database is freed when its last dataset leaves, which is the
  // case that Close on the database itself must survive.
  DefaultSession().SetKeepConnections(false);
  db::TComponent form;
  std::vector<std::unique_ptr<FakeDataSet>> sets;
  for (const char* name : {"a", "b", "c"}) {
    sets.push_back(std::make_unique<FakeDataSet>(&form, "/srv/cal", &log));
    sets.back()->SetName(name);
    sets.back()->Open();
  }
  TKovrinDatabase* db = sets[0]->Database();
  ASSERT_EQ(db->DataSetCount(), 3);
  // Close disconnects the datasets from the last joined to the first, and each of them calls
  // CloseDatabase in turn. The count reaches zero while Close is still running, so freeing the
  // database there would destroy the object under its own method.
  db->Close();
  EXPECT_EQ(log, (std::vector<std::string>{"close c", "close b", "close a"}));
  EXPECT_EQ(db->DataSetCount(), 0);
  EXPECT_EQ(db->RefCount(), 0);
  EXPECT_FALSE(db->Connected());
  ASSERT_EQ(DefaultSession().DatabaseCount(), 1);  // still there for its caller
  for (auto& s : sets) EXPECT_EQ(s->Database(), nullptr);
}

TEST_F(SessionsTest, StoppingASessionFreesTemporaryAndDisconnectsPersistentDatabases) {
  std::vector<std::string> log;
  TKovrinSession session;
  session.SetSessionName("Work");
  // Declared after its session, so it is destroyed first.
  TKovrinDatabase persistent;
  persistent.SetSessionName("work");
  EXPECT_EQ(persistent.Session(), &session);
  persistent.SetDatabaseName("CAL");
  db::TComponent form;
  FakeDataSet on_temp(&form, "/srv/cal", &log);
  on_temp.SetName("temp");
  on_temp.SetSessionName("Work");
  FakeDataSet on_persistent(&form, "CAL", &log);
  on_persistent.SetName("persistent");
  on_persistent.SetSessionName("WORK");
  on_persistent.Open();
  on_temp.Open();
  ASSERT_EQ(session.DatabaseCount(), 2);
  session.SetActive(false);
  // The temporary database, which joined the session last, is closed before the persistent one.
  // Both datasets are told to leave before their database goes.
  EXPECT_EQ(log, (std::vector<std::string>{"close temp", "close persistent"}));
  EXPECT_EQ(session.DatabaseCount(), 1);
  EXPECT_FALSE(persistent.Connected());
  EXPECT_TRUE(DefaultSession().Active());  // only the named session stopped
}

TEST_F(SessionsTest, DatabaseOutlivesItsSessionWithoutDanglingAndResolvesByName) {
  TKovrinDatabase db;
  db.SetDatabaseName("CAL");
  {
    TKovrinSession session;
    session.SetSessionName("Gone");
    db.SetSessionName("Gone");
    EXPECT_EQ(db.Session(), &session);
    db.Open();
    EXPECT_TRUE(session.Active());
  }
  // The dying session disconnected the database and cleared its pointer but left the name "Gone"
  // in place. The next Open therefore looks that name up again and reports it as not valid.
  EXPECT_EQ(db.Session(), nullptr);
  EXPECT_FALSE(db.Connected());
  EXPECT_EQ(ErrorOf([&] { db.Open(); }), "Session name Gone is not valid.");
  // Allowed because the database is closed; the empty name leads to the default session at the
  // next Open.
  db.SetSessionName("");
  db.Open();
  EXPECT_EQ(db.Session(), &DefaultSession());
}

TEST_F(SessionsTest, BeforeConnectRunsFirstAndATemporaryThatFailsIsDropped) {
  int calls = 0;
  TKovrinDatabase db;
  db.BeforeConnect = [&](db::TComponent&) { ++calls; };
  EXPECT_EQ(ErrorOf([&] { db.Open(); }), "Database name is missing.");
  // The handler ran although the open failed, so it comes before the check for a missing name.
  EXPECT_EQ(calls, 1);

  TKovrinSession bad;  // no name: cannot start
  EXPECT_EQ(ErrorOf([&] { (void)bad.OpenDatabase("/srv"); }), "Session name is missing.");
  // The session could not start, so no half-made temporary database may stay in its list.
  EXPECT_EQ(bad.DatabaseCount(), 0);
}

// ------------------------------------------------------------ passwords

TEST_F(SessionsTest, PasswordsAreKeptPerSessionAndCutAt255Bytes) {
  TKovrinSession& d = DefaultSession();
  d.AddPassword("secret");
  ASSERT_TRUE(d.Active());  // adding a password starts the session
  d.AddPassword("secret");
  d.AddPassword("Secret");
  // Three additions leave two entries: the repeated "secret" is stored once, and "Secret" counts
  // as a different password because case matters.
  EXPECT_EQ(d.FileSession()->Passwords.Count(), 2u);
  d.RemovePassword("secret");
  EXPECT_FALSE(d.FileSession()->FindPassword("secret"));
  EXPECT_TRUE(d.FileSession()->FindPassword("Secret"));

  // 254 ASCII bytes and a two-byte character: the character would straddle
  // byte 255, so it goes whole.
  const std::string long_pw = std::string(254, 'p') + "\xC3\xA9" + "tail";
  d.AddPassword(long_pw);
  EXPECT_TRUE(d.FileSession()->FindPassword(std::string(254, 'p')));
  d.RemoveAllPasswords();
  EXPECT_EQ(d.FileSession()->Passwords.Count(), 0u);

  TKovrinSession other;
  other.SetSessionName("Other");
  other.AddPassword("mine");
  // Each of the two sessions keeps passwords in its own file session, so neither sees what was
  // added to the other.
  EXPECT_FALSE(d.FileSession()->FindPassword("mine"));
  EXPECT_TRUE(other.FileSession()->FindPassword("mine"));
}

TEST_F(SessionsTest, GetPasswordAsksOnPasswordElseTheInstalledDialog) {
  TKovrinSession& d = DefaultSession();
  EXPECT_FALSE(d.GetPassword());  // no handler, no dialog: nobody to ask

  int dialogs = 0;
  // The dialog has to add the password to the session it is given; its return value becomes the
  // result of GetPassword.
  SetPasswordDialog([&](TKovrinSession& s) {
    ++dialogs;
    EXPECT_EQ(&s, &d);
    s.AddPassword("from dialog");
    return true;
  });
  EXPECT_TRUE(d.GetPassword());
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(d.FileSession()->FindPassword("from dialog"));

  int handler_calls = 0;
  d.OnPassword = [&](TKovrinSession& s, bool& go_on) {
    ++handler_calls;
    EXPECT_FALSE(go_on);  // starts false
    s.AddPassword("from handler");
    go_on = true;
  };
  EXPECT_TRUE(d.GetPassword());
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(dialogs, 1);  // OnPassword replaces the dialog
  // A handler that does nothing leaves go_on false, which counts as a refusal. The dialog is still
  // installed but is not asked as a fallback.
  d.OnPassword = [](TKovrinSession&, bool&) {};
  EXPECT_FALSE(d.GetPassword());
  // The default session outlives the test and TearDown resets the dialog but not this handler.
  d.OnPassword = nullptr;
}

TEST_F(SessionsTest, TablePasswordIsAskedOnceAndRememberedByTheSession) {
  os::testing::TempDir dir;
  const std::string base = dir.File("locked");
  TKovrinSession& d = DefaultSession();
  // The table below is created and opened under the current file session, so that has to be the
  // one belonging to d.
  d.MakeCurrent();
  {
    // The inner scope ends the creating handle before the rounds below open the file again.
    TDataFile t;
    t.SetFileName(base);
    t.SetExclusive(true);
    TTableDefinition def;
    TFieldDesc f;
    f.Name = "Name";
    f.Type = kFldString;
    f.Size = 20;
    def.Fields = {f};
    def.HasPassword = true;
    def.Password = "hush-7f3a";
    t.CreateTable(def);
  }
  int asked = 0;
  d.OnPassword = [&](TKovrinSession& s, bool& go_on) {
    ++asked;
    s.AddPassword("hush-7f3a");
    go_on = true;
  };
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // The first round asks and the handler stores the password in d's file session. The other two
  // rounds find it there, so the count stays at one although each round uses a new data file
  // object.
  for (int round = 0; round < 3; ++round) {
    TDataFile t;
    t.SetFileName(base);
    t.PasswordCallback = [&] { return d.GetPassword(); };
    d.MakeCurrent();
    t.Open();
    EXPECT_TRUE(t.IsEncrypted());
    t.Close();
  }
  // Both captures end before the checks, so that a failure message is shown and not swallowed.
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(asked, 1);
  // Nothing on the way wrote the password anywhere.
  EXPECT_EQ(out.find("hush"), std::string::npos);
  EXPECT_EQ(err.find("hush"), std::string::npos);
  d.OnPassword = nullptr;

  // A session that does not know it and cannot ask gets the engine's
  // refusal, which does not carry the password either.
  TKovrinSession other;
  other.SetSessionName("Other");
  TDataFile t;
  t.SetFileName(base);
  // This session has neither a handler nor a dialog, so GetPassword returns false and the open
  // cannot go on.
  t.PasswordCallback = [&] { return other.GetPassword(); };
  // Without this the open would run under d's file session, which already knows the password.
  other.MakeCurrent();
  try {
    t.Open();
    ADD_FAILURE() << "opened without the password";
  } catch (const EKovrinEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrPasswordRequired);
    EXPECT_EQ(std::string(e.what()).find("hush"), std::string::npos);
  }
}

// Random joins, leaves, disconnects and stops against the invariants that
// keep datasets and databases consistent: every open dataset's database is
// in the session, a database's references are exactly its joined datasets,
// a database with references is connected, and no two databases share a
// name. Under the sanitizers this also proves no database is used after it
// was freed.
TEST_F(SessionsTest, RandomJoinsAndLeavesKeepCountsConsistent) {
  // Six names stand for five databases, since "WORK" and "work" are the same. Ten datasets are
  // spread over them in turn: indexes 6 to 9 reuse the first four names, so up to four datasets
  // share the "WORK" database.
  const char* names[] = {"/srv/a", "/srv/A", "WORK", "work", "", "C:\\x"};
  db::TComponent form;
  std::vector<std::unique_ptr<FakeDataSet>> sets;
  for (int i = 0; i < 10; ++i) {
    sets.push_back(std::make_unique<FakeDataSet>(&form, names[i % std::size(names)]));
  }
  // A fixed seed makes every run draw the same steps, so a failing step number can be reproduced.
  // The unsigned arithmetic wraps by definition.
  std::uint32_t seed = 12345;
  auto draw = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // Drops the low bits, which repeat with short periods in a generator of this kind.
    return (seed >> 8) % n;
  };
  TKovrinSession& d = DefaultSession();
  for (int step = 0; step < 5000; ++step) {
    SCOPED_TRACE(step);
    // Out of 100 draws, 40 open a dataset, 35 close one, 7 flip the session's KeepConnections, 8
    // set a random database's KeepConnection, 7 close a database under its datasets and 3 stop the
    // session. With no database in the session, draws 82 to 96 do nothing.
    const std::uint32_t op = draw(100);
    FakeDataSet& ds = *sets[draw(static_cast<std::uint32_t>(sets.size()))];
    if (op < 40) {
      ds.Open();
    } else if (op < 75) {
      ds.Close();
    } else if (op < 82) {
      d.SetKeepConnections(!d.KeepConnections());
    } else if (op < 90 && d.DatabaseCount() > 0) {
      d.Databases(static_cast<int>(draw(static_cast<std::uint32_t>(d.DatabaseCount()))))
          ->SetKeepConnection(draw(2) == 0);
    } else if (op < 97 && d.DatabaseCount() > 0) {
      d.Databases(static_cast<int>(draw(static_cast<std::uint32_t>(d.DatabaseCount()))))->Close();
    } else if (op >= 97) {
      d.SetActive(false);
    }
    for (auto& s : sets) {
      if (s->Database() == nullptr) continue;
      bool found = false;
      // Compares the pointer without following it, so a dataset holding a freed database fails the
      // assertion before anything reads through it.
      for (int i = 0; i < d.DatabaseCount(); ++i) found = found || d.Databases(i) == s->Database();
      ASSERT_TRUE(found);
    }
    for (int i = 0; i < d.DatabaseCount(); ++i) {
      TKovrinDatabase* db = d.Databases(i);
      int joined = 0;
      for (auto& s : sets) joined += s->Database() == db ? 1 : 0;
      // Each dataset takes exactly one reference, so both counters must equal the number of
      // datasets pointing here, including zero for a kept database.
      ASSERT_EQ(db->RefCount(), joined);
      ASSERT_EQ(db->DataSetCount(), joined);
      if (joined > 0) {
        ASSERT_TRUE(db->Connected());
      }
      // Starting at i + 1 compares each pair once and no database with itself.
      for (int j = i + 1; j < d.DatabaseCount(); ++j) {
        ASSERT_FALSE(SameDatabaseName(db->DatabaseName(), d.Databases(j)->DatabaseName()));
      }
    }
  }
}

}  // namespace
}  // namespace vellora::engine
