#include "platform/base/text.h"
// Sessions through the facade QletFL: its one event HotSyncStatus against a
// scripted agent, each session's first request, staying connected, a
// disabled facade and the table methods inside a session.
#include "synccontrol/tests/qletfl_fixture.h"

namespace fl::synccontrol::testing {
namespace {

// A host process with a new facade and an agent process on a virtual clock,
// in a root of their own.
struct FacadeSession {
  FacadeSession() { fs::create_directories(dir_); }

  // The host process: places a new facade, lets `setup` configure it, and
  // pumps until the agent is done.
  void StartHost(std::function<void(QletFL&)> setup = {}) {
    world_.Spawn("host", [this, setup](desktop::SimProcess& p) {
      QletFLOptions o;
      o.desktop = &p;
      o.events = &recorder_;
      o.site = &site_;
      o.conduitManager = &manager_;
      o.programStarter = &starter_;
      o.converters = &converters_;
      owned_ = std::make_unique<QletFL>(o);
      recorder_.facade = owned_.get();
      facade_ = owned_.get();
      owned_->InitProperties();
      if (setup) setup(*owned_);
      p.PumpUntil([this] { return agentDone_; }, std::chrono::hours(3));
      if (owned_) {
        userAfter_ = owned_->PilotUserName();
        userIdAfter_ = owned_->UserID();
      }
      Destroy();
    });
  }
  // Destroys the facade (host process only, also inside its event).
  void Destroy() {
    owned_.reset();
    facade_ = nullptr;
    recorder_.facade = nullptr;
  }

  // The agent process: `sessions` HotSyncs one after the other with the
  // facade's mailbox; `run` answers each command.
  void StartAgent(std::function<std::string(const std::string&)> run, int sessions = 1) {
    world_.Spawn("agent", [this, run, sessions](desktop::SimProcess& p) {
      FakeAgent agent(p);
      const auto controls = agent.DiscoverAtLeast(1);
      for (int i = 0; i < sessions && !controls.empty(); ++i) {
        agent.Prio(controls[0]);
        connectAnswers_.push_back(agent.Connect(controls[0], "Ann", 7, UserFolder()));
        if (connectAnswers_.back().rfind("CONNECT|OK|", 0) == 0) agent.Cycle(controls[0], run);
      }
      agentCommands_ = agent.commands;
      agentReceived_ = agent.received;
      agentDone_ = true;
    });
  }

  std::vector<int32_t> Codes() const {
    std::vector<int32_t> out;
    for (const Status& s : recorder_.log) out.push_back(s.code);
    return out;
  }

  TempRoot root_;
  const fs::path dir_ = root_.Path() / "tables";
  base::VirtualClock clock_;
  desktop::SimWorld world_{clock_};
  StatusRecorder recorder_;
  RecordingSite site_;
  FakeConduitManager manager_;
  RecordingStarter starter_;
  FakeConverters converters_;
  std::unique_ptr<QletFL> owned_;
  QletFL* facade_ = nullptr;
  bool agentDone_ = false;
  std::vector<std::string> agentReceived_;
  std::vector<std::string> connectAnswers_;
  std::vector<std::string> agentCommands_;
  std::string userAfter_;
  int32_t userIdAfter_ = -1;
};

class FacadeSessionTest : public ::testing::Test, public FacadeSession {};

// The first request of a session is where the host queues its commands;
// each completed command reports the forms engine's code and its text, and
// whether it succeeded; the end closes the session.
TEST_F(FacadeSessionTest, EachCompletedCommandIsReportedWithItsCode) {
  const std::string dbf = (dir_ / "Orders.dbf").string();
  const std::string pdb = (dir_ / "ELBQL0000_ORDERS.PDB").string();
  std::ofstream(dbf) << "x";
  converters_.quilletPath = pdb;
  int32_t flCommandType = -1, flErrorState = -1;
  std::string flErrorText;
  recorder_.on = [&](int32_t code, int32_t) {
    if (code == Status_HotSyncStart) {
      std::ofstream(pdb) << "pdb";
      facade_->CopyTableToPalmPilot(dbf);
      facade_->Extendet().QueueCommandText("TO_PALM|2|/w/2App.prc|1|0|App.prc|1|00|");
      facade_->GetTableFromPalmPilot(dbf);
      std::vector<Variant> old = {Variant("Old.pdb")};
      EXPECT_EQ(facade_->Dispatch().Call("C_DeleteFile", old), Variant(int32_t{0}));
    }
    if (code == Status_HotSyncCommandComplete) {
      flCommandType = facade_->FlCommandType();
      flErrorState = facade_->FlErrorState();
      flErrorText = facade_->FlErrorText();
    }
  };
  StartHost();
  StartAgent([](const std::string& c) {
    return base::SplitFields(c)[0] == "FROM_PALM" ? std::string("DONE|5|No such database|") : DoneOk(c);
  });
  world_.Run();
  EXPECT_THAT(recorder_.log, ElementsAre(Status{1, 0, 0, ""}, Status{3, 1, 3, dbf},
                                         Status{3, 1, 9, "App.prc"}, Status{3, 0, 4, dbf},
                                         Status{3, 1, 0, "Old.pdb"}, Status{2, 0, 0, "Old.pdb"}));
  EXPECT_EQ(flCommandType, CT_DeleteFile);
  EXPECT_EQ(flErrorState, 0);
  EXPECT_EQ(flErrorText, "");
  // Four commands, then the end for lack of more.
  ASSERT_EQ(agentCommands_.size(), 5u) << ::testing::PrintToString(agentCommands_);
  EXPECT_EQ(agentCommands_.back(), "END|OK|");
}

// Every session starts with its own first request, where the host queues.
TEST_F(FacadeSessionTest, EachSessionHasItsOwnFirstRequest) {
  recorder_.on = [&](int32_t code, int32_t) {
    if (code == Status_HotSyncStart) facade_->Dispatch().Call("C_GetPalmDateTime", {});
  };
  StartHost();
  StartAgent(DoneOk, 2);
  world_.Run();
  EXPECT_EQ(Codes(), (std::vector<int32_t>{1, 3, 2, 1, 3, 2}));
  EXPECT_EQ(recorder_.log[4], (Status{3, 1, 0, "Get Palm Date Time"}));
}

// A host may destroy the facade inside HotSyncStatus: FL1 goes with it and
// says farewell to the agent.
TEST_F(FacadeSessionTest, DestroyedInsideItsEvent) {
  recorder_.on = [&](int32_t code, int32_t) {
    if (code == Status_HotSyncStart) {
      facade_->Extendet().C_GetPalmInfo();
      facade_->Extendet().C_GetPalmInfo();
    }
    if (code == Status_HotSyncCommandComplete) Destroy();
  };
  StartHost();
  StartAgent(DoneOk);
  world_.Run();
  EXPECT_EQ(Codes(), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(std::count(agentReceived_.begin(), agentReceived_.end(), "ENDBRUTA|OK|"), 1);
  EXPECT_EQ(agentCommands_.size(), 1u);
}

// Later requests of a session are reported only while StayConnected is True;
// without it the session ends for lack of commands.
TEST(FacadeSession, LaterRequestsOnlyWhileStayingConnected) {
  struct Row {
    bool stay;
    std::vector<int32_t> codes;
  };
  for (const Row& row : std::vector<Row>{{false, {1, 3, 2}}, {true, {1, 3, 4, 3, 2}}}) {
    FacadeSession t;
    int waiting = 0;
    t.recorder_.on = [&](int32_t code, int32_t) {
      if (code == Status_HotSyncStart) t.facade_->Extendet().C_GetPalmInfo();
      if (code == Status_HotSyncWaitingforCommands && ++waiting == 1) {
        t.facade_->Extendet().C_Wait(1);
        t.facade_->Dispatch().Call("C_EndSync", {});
      }
    };
    t.StartHost([&](QletFL& f) { f.Dispatch().Put("StayConnected", Variant(row.stay)); });
    t.StartAgent(DoneOk);
    t.world_.Run();
    EXPECT_EQ(t.Codes(), row.codes) << row.stay;
  }
}

// While Enabled is False every new session is refused at its start: no
// status at all, and the user of the last session is forgotten.
TEST_F(FacadeSessionTest, DisabledFacadeRefusesSessions) {
  std::string userAfterFirst;
  int32_t idAfterFirst = 0;
  recorder_.on = [&](int32_t code, int32_t) {
    if (code != Status_HotSyncEnd) return;
    userAfterFirst = facade_->PilotUserName();
    idAfterFirst = facade_->UserID();
    facade_->SetEnabled(false);
  };
  StartHost();
  StartAgent(DoneOk, 2);
  world_.Run();
  EXPECT_EQ(userAfterFirst, "Ann");
  EXPECT_EQ(idAfterFirst, 7);
  ASSERT_EQ(connectAnswers_.size(), 2u);
  EXPECT_EQ(connectAnswers_[0].rfind("CONNECT|OK|", 0), 0u);
  EXPECT_EQ(connectAnswers_[1].rfind("CONNECT|OK|", 0), std::string::npos);
  EXPECT_EQ(Codes(), (std::vector<int32_t>{1, 2})) << "no status in the refused session";
  EXPECT_EQ(userAfter_, "");
  EXPECT_EQ(userIdAfter_, 0);
}

// Disabling the facade in a session drops what is queued and ends the
// session after the command in progress.
TEST_F(FacadeSessionTest, DisablingInASessionEndsIt) {
  recorder_.on = [&](int32_t code, int32_t) {
    if (code == Status_HotSyncStart) {
      facade_->Extendet().C_GetPalmInfo();
      facade_->Extendet().C_GetPalmDateTime();
      facade_->Extendet().C_Wait(2);
    }
    if (code == Status_HotSyncCommandComplete) facade_->SetEnabled(false);
  };
  StartHost();
  StartAgent(DoneOk);
  world_.Run();
  ASSERT_EQ(agentCommands_.size(), 2u);
  EXPECT_EQ(agentCommands_[0].rfind("PALMINFO|", 0), 0u);
  EXPECT_EQ(agentCommands_[1].rfind("END_IT|", 0), 0u);
  EXPECT_THAT(site_.changed, ElementsAre("Enabled"));
  EXPECT_EQ(Codes().back(), Status_HotSyncEnd);
}

// In a session the table methods give FL1's errors: Get raises them, Copy
// shows them in the box and queues nothing.
TEST_F(FacadeSessionTest, TableMethodErrorsInASession) {
  const std::string dbf = (dir_ / "Orders.dbf").string();
  std::ofstream(dbf) << "x";
  converters_.quilletPath = "ERROR-DATABASE NOT FOUND";
  com::ComError getError(0, "", "");
  std::vector<base::MessageBoxRecord> boxes;
  std::vector<std::string> queued;
  recorder_.on = [&](int32_t code, int32_t) {
    if (code != Status_HotSyncStart) return;
    base::ScopedMessageBoxSink sink;
    try {
      facade_->GetTableFromPalmPilot((dir_ / "Orders.txt").string());
    } catch (const com::ComError& e) {
      getError = e;
    }
    facade_->CopyTableToPalmPilot(dbf);
    boxes = sink.Shown();
    queued = facade_->Extendet().QueuedCommands();
  };
  StartHost();
  StartAgent(DoneOk);
  world_.Run();
  EXPECT_EQ(getError.Number(), kNotSupportedDatabase);
  EXPECT_EQ(getError.Source(), "Ferrolink Error ");
  EXPECT_EQ(getError.Description(), "ERR: Database Type Not Supported");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "FELNK EXT");
  EXPECT_EQ(boxes[0].text, "ERR: DATABASE NOT FOUND");
  EXPECT_TRUE(queued.empty());
}

// A table whose conversion lost a value is not sent: the facade's box shows
// the converter's account of the loss.
TEST_F(FacadeSessionTest, ACopyThatLostValuesShowsWhatWasLostAndQueuesNothing) {
  const std::string dbf = (dir_ / "Orders.dbf").string();
  std::ofstream(dbf) << "x";
  const std::string pdb = (dir_ / "ELBQL0401_ORDERS.PDB").string();
  converters_.quilletPath = pdb;
  converters_.lost = "Values not kept: \"" + dbf +
                     "\": 1 value the target cannot hold left empty, the first at row 2, column \"BIG\".";
  std::vector<base::MessageBoxRecord> boxes;
  std::vector<std::string> queued;
  recorder_.on = [&](int32_t code, int32_t) {
    if (code != Status_HotSyncStart) return;
    std::ofstream(pdb) << "pdb";
    base::ScopedMessageBoxSink sink;
    facade_->CopyTableToPalmPilot(dbf);
    boxes = sink.Shown();
    queued = facade_->Extendet().QueuedCommands();
  };
  StartHost();
  StartAgent(DoneOk);
  world_.Run();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "FELNK EXT");
  EXPECT_EQ(boxes[0].text, "ERR: " + converters_.lost);
  EXPECT_TRUE(queued.empty());
  EXPECT_FALSE(fs::exists(pdb));
}

}  // namespace
}  // namespace fl::synccontrol::testing
