// The server's Windows sockets (CompletionListener, CompletionConnection) and its loops against
// a model of completions, since no Windows machine runs these tests: an operation finishes at
// once or later, a posted receive completes with the data that has come, or with 0 bytes at a
// close once the data before it has been taken, or with an error at a reset; a send completes
// once the client has made room, a close cancels what is posted and its completion still comes,
// and an accepted socket takes no call before its accept context (but for SO_LINGER, the one way to reset it should
// that fail), and is served only once it has been set up; a cancel can come too late for an accept that has taken a
// client. Clients act at points of the server's calls chosen by a seed. The model stands in for the table of system
// calls, and says when the code breaks the rules of a posted operation: a record freed or waited on while it was not
// posted, a buffer gone before its completion; and when a next client is taken while a connection is still open.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/completion_io.h"
#include "server/serve_connection.h"
#include "server/server_control.h"
#include "shared/shared_state.h"
#include "support/model_scripts.h"
#include "support/study_fixture.h"

using namespace model_scripts;

namespace {

using Status = OperationResult::Status;

struct ModelOperation : PostedOperation {
  enum class Kind { kNone, kAccept, kReceive, kSend };
  Kind kind = Kind::kNone;
  SocketHandle socket = kInvalidSocket;
  bool pending = false;
  bool seen = true;    // its completion has been told to the code
  bool freed = false;  // kept by the model, so that a use after the free is told, not crashed on
  OperationResult result;
  const char* bytes = nullptr;  // a send's buffer, read at its completion
  char* into = nullptr;         // a receive's buffer, written at its completion
  int length = 0;               // either's size
  char* addresses = nullptr;    // an accept's buffer, written at its completion
  SocketHandle accepted = kInvalidSocket;
};

// Room in the server's send buffer: small, so that long replies need posted sends.
constexpr std::size_t kSendRoom = 1500;
constexpr SocketHandle kListener = 1;

struct Client {
  Unreceived inbound;        // sent by the client, not yet received by the server
  std::string outbound;      // sent by the server, not yet read by the client
  std::string delivered;     // read by the client
  bool fin = false;          // the client will send no more
  bool reset = false;        // nothing more moves
  bool client_reads = true;  // false once the client has closed or reset
  SocketHandle server_side = kInvalidSocket;
  bool context_updated = false;
  bool non_blocking = false;
  bool no_delay_asked = false;
  bool keep_alive_asked = false;
  bool closed_by_server = false;
  bool aborted = false;
};

// What the server asks of every connection it serves, with figures no default has, so that the
// model sees them passed on.
constexpr KeepAlive kModelKeepAlive{7, 3, 2};

// A call that fails for one client, by the order they connect: the update of its accept context
// or the non-blocking mode of its set-up.
enum class Failing { kNothing, kAcceptContext, kNonBlocking };

struct ModelOptions {
  int failing_client = -1;
  Failing failing = Failing::kNothing;
  // Else a client that reset in the backlog fails the accept under every other seed.
  bool reset_always_fails_accept = false;
};

class ModelCalls final {
 public:
  ModelCalls(std::vector<Step> script, unsigned seed, double eagerness, double lateness, const ModelOptions& options)
      : script_(std::move(script)),
        random_(seed),
        eager_(eagerness),
        late_(lateness),
        reset_keeps_data_(seed % 2 == 1),
        reset_fails_accept_(options.reset_always_fails_accept || (seed / 2) % 2 == 0),
        cancel_comes_late_((seed / 4) % 2 == 0),
        options_(options) {}

  // --- the calls ---

  PostedOperation* NewOperation() {
    operations_.push_back(std::make_unique<ModelOperation>());
    return operations_.back().get();
  }

  void FreeOperation(PostedOperation* posted) {
    if (posted == nullptr) return;
    ModelOperation* operation = &Model(*posted);
    if (operation->freed) Fault("a record freed twice");
    if (operation->pending || !operation->seen) Fault("a record freed before its completion was seen");
    operation->freed = true;
  }

  OperationResult PostAccept(SocketHandle listener, SocketHandle accepted, char* addresses, PostedOperation& posted) {
    MaybeAct();
    ModelOperation& operation = Model(posted);
    if (listener != kListener) Fault("an accept posted on another socket");
    operation.accepted = accepted;
    operation.addresses = addresses;
    return Post(operation, ModelOperation::Kind::kAccept, listener);
  }

  OperationResult PostReceive(SocketHandle socket, char* buffer, int capacity, PostedOperation& posted) {
    MaybeAct();
    Use(socket);
    ModelOperation& operation = Model(posted);
    operation.into = buffer;
    operation.length = capacity;
    return Post(operation, ModelOperation::Kind::kReceive, socket);
  }

  OperationResult PostSend(SocketHandle socket, const char* bytes, int length, PostedOperation& posted) {
    MaybeAct();
    Use(socket);
    ModelOperation& operation = Model(posted);
    operation.bytes = bytes;
    operation.length = length;
    return Post(operation, ModelOperation::Kind::kSend, socket);
  }

  OperationResult Result(SocketHandle socket, PostedOperation& posted) {
    MaybeAct();
    ModelOperation& operation = Model(posted);
    Check(operation);
    if (operation.socket != socket) Fault("a result asked of another socket");
    if (operation.pending) return {Status::kPending, 0};
    operation.seen = true;
    return operation.result;
  }

  void CancelPosted(SocketHandle socket) {
    if (socket == kListener ? listener_closed_ : ClientOf(socket) == nullptr || ClientOf(socket)->closed_by_server) {
      Fault("a cancel on a closed socket");
    }
    CancelOn(socket);
  }

  bool AwaitCompletion(PostedOperation& posted, int) {
    ModelOperation& operation = Model(posted);
    Check(operation);
    if (operation.pending) Fault("a completion awaited that was never cancelled");
    operation.seen = true;
    return !operation.pending;
  }

  WakeEvents Wait(WakeSignal, const WakeSignal* settle, const WatchedOperations& waited, int timeout_ms) {
    std::vector<std::pair<ModelOperation*, WakeEvents>> operations;
    for (const WatchedOperation& watched : waited) {
      if (watched.operation == nullptr) continue;
      operations.emplace_back(&Model(*watched.operation), watched.event);
      Check(*operations.back().first);
      if (operations.back().first->seen) Fault("a wait on a record with nothing posted");
    }
    std::vector<ModelOperation*> records;
    for (const auto& [operation, event] : operations) records.push_back(operation);
    for (;;) {
      if (stop_raised_) return kStopped;
      for (const auto& [operation, event] : operations) {
        if (!operation->pending) return event;
      }
      if (settle != nullptr && std::exchange(settle_raised_, false)) return kSettled;
      if (ActNext() || CompleteOne(records)) continue;
      if (timeout_ms != kNoTimeout && timeout_ms <= kLongestWaitOutMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return 0;
      }
      // No client can act again: the server must have had nothing left to do.
      if (!done() || !Idle()) Fault("the server waited for a completion that would never come");
      return kStopped;
    }
  }

  SocketHandle OpenSocket() { return next_handle_++; }

  bool UpdateAcceptContext(SocketHandle listener, SocketHandle accepted) {
    Client* client = ClientOf(accepted);
    if (listener != kListener || client == nullptr) {
      Fault("an accept context updated that no accept filled");
      return false;
    }
    if (std::any_of(clients_.begin(), clients_.end(), [client](const std::unique_ptr<Client>& c) {
          return c.get() != client && c->context_updated && !c->closed_by_server;
        })) {
      Fault("a next client taken before the connection before it had ended");
    }
    if (Fails(*client, Failing::kAcceptContext)) return false;
    client->context_updated = true;
    return true;
  }

  bool MakeNonBlocking(SocketHandle socket) {
    Client& c = Taken(socket);
    if (Fails(c, Failing::kNonBlocking)) return false;
    c.non_blocking = true;
    return true;
  }

  bool DisableNagle(SocketHandle socket) {
    Taken(socket).no_delay_asked = true;
    return true;
  }

  bool EnableKeepAlive(SocketHandle socket, const KeepAlive& keep_alive) {
    if (keep_alive.idle_seconds != kModelKeepAlive.idle_seconds ||
        keep_alive.interval_seconds != kModelKeepAlive.interval_seconds ||
        keep_alive.probes != kModelKeepAlive.probes) {
      Fault("a connection set up with other probes than the server's");
    }
    Taken(socket).keep_alive_asked = true;
    return true;
  }

  int ReceiveNow(SocketHandle socket, char* buffer, int capacity) {
    MaybeAct();
    Client& c = Use(socket);
    if (!c.inbound.empty() && (!c.reset || reset_keeps_data_)) {
      const std::size_t n = c.inbound.Take(buffer, static_cast<std::size_t>(capacity));
      return static_cast<int>(n);
    }
    if (c.reset) return -1;
    if (c.fin) return 0;
    return kWouldBlock;
  }

  int SendNow(SocketHandle socket, const char* bytes, int length) {
    MaybeAct();
    Client& c = Use(socket);
    if (c.reset) return -1;
    if (SendPending(socket)) Fault("a send beside a posted one");
    const std::size_t room = kSendRoom - std::min(kSendRoom, c.outbound.size());
    if (room == 0) return kWouldBlock;
    const std::size_t n = std::min(room, static_cast<std::size_t>(length));
    Deliver(c, bytes, n);
    return static_cast<int>(n);
  }

  // SO_LINGER is the socket's own: it may be set before the accept context, as the one way to
  // reset a client whose accept context could not be updated.
  bool ResetOnClose(SocketHandle socket) {
    Client* client = ClientOf(socket);
    if (client == nullptr || client->closed_by_server) {
      Fault("a reset set on a socket that holds no client");
      return false;
    }
    client->aborted = true;
    return true;
  }

  // As on Windows, a close cancels what is still posted on the socket.
  void Close(SocketHandle socket) {
    CancelOn(socket);
    if (socket == kListener) {
      listener_closed_ = true;
      return;
    }
    Client* client = ClientOf(socket);
    if (client == nullptr) return;  // a socket a posted accept never filled
    client->closed_by_server = true;
    // Only a client's own end may be closed gracefully: any other close leaves the server's
    // side of the connection lingering on the port.
    if (!client->aborted && !client->fin && !client->reset) Fault("a close of the server's own was not a reset");
  }

  // --- the clients ---

  bool done() const { return next_ >= script_.size(); }
  const std::vector<std::unique_ptr<Client>>& clients() const { return clients_; }
  const std::vector<std::string>& faults() const { return faults_; }
  bool listener_closed() const { return listener_closed_; }

  bool AllFreed() const {
    return std::all_of(operations_.begin(), operations_.end(),
                       [](const std::unique_ptr<ModelOperation>& o) { return o->freed; });
  }

 private:
  void Fault(const std::string& what) {
    if (std::find(faults_.begin(), faults_.end(), what) == faults_.end()) faults_.push_back(what);
  }

  // Each cancelled operation completes, as an abort; an accept with a client there may have taken
  // it before the cancel came.
  void CancelOn(SocketHandle socket) {
    for (const auto& operation : operations_) {
      if (operation->freed || !operation->pending || operation->socket != socket) continue;
      if (operation->kind == ModelOperation::Kind::kAccept && cancel_comes_late_ && TryComplete(*operation)) continue;
      Complete(*operation, {Status::kFailed, 0});
    }
  }

  static ModelOperation& Model(PostedOperation& operation) { return static_cast<ModelOperation&>(operation); }

  void Check(const ModelOperation& operation) {
    if (operation.freed) Fault("a record used after it was freed");
  }

  Client* ClientOf(SocketHandle socket) {
    for (const auto& client : clients_) {
      if (client->server_side == socket) return client.get();
    }
    return nullptr;
  }

  bool Fails(const Client& client, Failing call) const {
    return options_.failing == call && options_.failing_client >= 0 &&
           clients_.at(static_cast<std::size_t>(options_.failing_client)).get() == &client;
  }

  // A socket that an accept filled, past its accept context.
  Client& Taken(SocketHandle socket) {
    Client* client = ClientOf(socket);
    if (client == nullptr) {
      Fault("a call on a socket no accept filled");
      static Client nobody;
      return nobody;
    }
    if (!client->context_updated) Fault("a call on an accepted socket before its accept context");
    if (client->closed_by_server) Fault("a call on a closed socket");
    return *client;
  }

  // A connection served: set up as the server asks of each.
  Client& Use(SocketHandle socket) {
    Client& client = Taken(socket);
    if (!client.non_blocking || !client.no_delay_asked || !client.keep_alive_asked) {
      Fault("a connection served before it was set up");
    }
    return client;
  }

  bool SendPending(SocketHandle socket) const {
    return std::any_of(operations_.begin(), operations_.end(), [socket](const std::unique_ptr<ModelOperation>& o) {
      return !o->freed && o->pending && o->kind == ModelOperation::Kind::kSend && o->socket == socket;
    });
  }

  OperationResult Post(ModelOperation& operation, ModelOperation::Kind kind, SocketHandle socket) {
    Check(operation);
    if (operation.pending || !operation.seen) Fault("a record posted again before its completion was seen");
    operation.kind = kind;
    operation.socket = socket;
    operation.pending = true;
    operation.seen = false;
    if (!late_(random_)) TryComplete(operation);
    if (operation.pending) return {Status::kPending, 0};
    // Done at once: the caller is told so, and sees it again in Result and Wait.
    return {Status::kDone, 0};
  }

  void Complete(ModelOperation& operation, OperationResult result) {
    operation.pending = false;
    operation.result = result;
  }

  // Completes the operation if what it waits for has come; true when it did.
  bool TryComplete(ModelOperation& operation) {
    switch (operation.kind) {
      case ModelOperation::Kind::kAccept: {
        if (backlog_.empty()) return false;
        Client* client = backlog_.front();
        backlog_.pop_front();
        // A client that reset in the backlog fails the accept, on Windows as often as not.
        if (client->reset && reset_fails_accept_) {
          Complete(operation, {Status::kReset, 0});
          return true;
        }
        client->server_side = operation.accepted;
        std::memset(operation.addresses, 0x5a, kAcceptAddressBytes);
        Complete(operation, {Status::kDone, 0});
        return true;
      }
      case ModelOperation::Kind::kReceive: {
        // The data comes first, then the end (0 bytes) or the reset.
        Client& c = *ClientOf(operation.socket);
        if (!c.inbound.empty() && (!c.reset || reset_keeps_data_)) {
          const std::size_t n = c.inbound.Take(operation.into, static_cast<std::size_t>(operation.length));
          Complete(operation, {Status::kDone, static_cast<std::uint32_t>(n)});
          return true;
        }
        if (c.reset) {
          Complete(operation, {Status::kReset, 0});
          return true;
        }
        if (!c.fin) return false;
        Complete(operation, {Status::kDone, 0});
        return true;
      }
      case ModelOperation::Kind::kSend: {
        Client& c = *ClientOf(operation.socket);
        if (c.reset) {
          Complete(operation, {Status::kReset, 0});
          return true;
        }
        const std::size_t room = kSendRoom - std::min(kSendRoom, c.outbound.size());
        if (room == 0) return false;
        // The buffer is read now, at the completion, not when it was posted.
        const std::size_t n = std::min(room, static_cast<std::size_t>(operation.length));
        Deliver(c, operation.bytes, n);
        Complete(operation, {Status::kDone, static_cast<std::uint32_t>(n)});
        return true;
      }
      case ModelOperation::Kind::kNone: return false;
    }
    return false;
  }

  // Completes the first operation that can complete, the ones waited on first; true when one did.
  bool CompleteOne(const std::vector<ModelOperation*>& waited) {
    for (ModelOperation* operation : waited) {
      if (operation->pending && TryComplete(*operation)) return true;
    }
    for (const auto& operation : operations_) {
      if (!operation->freed && operation->pending && TryComplete(*operation)) return true;
    }
    return false;
  }

  void Deliver(Client& c, const char* bytes, std::size_t n) {
    if (!c.client_reads) {
      c.reset = true;  // the client's side answers data after its close with a reset
      return;
    }
    c.outbound.append(bytes, n);
  }

  void MaybeAct() {
    if (eager_(random_)) ActNext();
    // Late completions come at points chosen by the seed, as the system's would.
    if (!late_(random_)) CompleteOne({});
  }

  bool ActNext() {
    if (done()) return false;
    const Step& step = script_[next_++];
    if (step.act == Act::kConnect) {
      clients_.push_back(std::make_unique<Client>());
      backlog_.push_back(clients_.back().get());
      return true;
    }
    if (step.act == Act::kSettle) {
      if (SettleLatestGoto(settle_raised_)) return true;
      --next_;  // no goto stored yet: no move to end
      return false;
    }
    if (step.act == Act::kStop) {
      server_control.running.store(false);
      stop_raised_ = true;
      return true;
    }
    Client& c = *clients_.at(static_cast<std::size_t>(step.client));
    switch (step.act) {
      case Act::kSend:
        if (!c.reset && !c.fin) c.inbound.Append(step.text);
        break;
      case Act::kRead: {
        const bool moved = !c.outbound.empty();
        c.delivered += c.outbound;
        c.outbound.clear();
        if (!c.reset && !c.closed_by_server &&
            std::count(c.delivered.begin(), c.delivered.end(), '\n') < static_cast<std::ptrdiff_t>(step.lines)) {
          --next_;  // the client still waits for replies
          return moved;
        }
        break;
      }
      case Act::kHalfClose: c.fin = true; break;
      case Act::kClose:
        // Replies left unread make the client's close a reset, as TCP does.
        if (!c.outbound.empty()) return ActReset(c);
        c.fin = true;
        c.client_reads = false;
        break;
      case Act::kReset: return ActReset(c);
      default: break;
    }
    return true;
  }

  bool ActReset(Client& c) {
    c.reset = true;
    c.client_reads = false;
    if (!reset_keeps_data_) c.inbound.Clear();
    c.outbound.clear();
    return true;
  }

  // Nothing is left for the server to do for the connection it serves, if any.
  bool Idle() const {
    return std::all_of(clients_.begin(), clients_.end(), [](const std::unique_ptr<Client>& c) {
      return c->server_side == kInvalidSocket || c->closed_by_server || (c->inbound.empty() && !c->fin && !c->reset);
    });
  }

  std::vector<Step> script_;
  std::size_t next_ = 0;
  std::mt19937 random_;
  std::bernoulli_distribution eager_;
  std::bernoulli_distribution late_;
  bool reset_keeps_data_;
  bool reset_fails_accept_;
  bool cancel_comes_late_;
  ModelOptions options_;
  bool settle_raised_ = false;
  bool stop_raised_ = false;
  bool listener_closed_ = false;
  SocketHandle next_handle_ = 100;
  std::vector<std::unique_ptr<Client>> clients_;
  std::deque<Client*> backlog_;
  std::vector<std::unique_ptr<ModelOperation>> operations_;
  std::vector<std::string> faults_;
};

// The model the table's entries reach: one at a time, on the thread that serves.
ModelCalls* serving_model = nullptr;

template <auto kMethod>
struct Entry;

template <typename Result, typename... Args, Result (ModelCalls::*kMethod)(Args...)>
struct Entry<kMethod> {
  static Result Call(Args... args) { return (serving_model->*kMethod)(args...); }
};

constexpr CompletionCalls kModelCalls{
    .new_operation = Entry<&ModelCalls::NewOperation>::Call,
    .free_operation = Entry<&ModelCalls::FreeOperation>::Call,
    .accept_ex = Entry<&ModelCalls::PostAccept>::Call,
    .wsa_recv = Entry<&ModelCalls::PostReceive>::Call,
    .wsa_send = Entry<&ModelCalls::PostSend>::Call,
    .wsa_get_overlapped_result = Entry<&ModelCalls::Result>::Call,
    .cancel_io_ex = Entry<&ModelCalls::CancelPosted>::Call,
    .wait_for_single_object = Entry<&ModelCalls::AwaitCompletion>::Call,
    .wait_for_multiple_objects = Entry<&ModelCalls::Wait>::Call,
    .socket = Entry<&ModelCalls::OpenSocket>::Call,
    .update_accept_context = Entry<&ModelCalls::UpdateAcceptContext>::Call,
    .set_up = {Entry<&ModelCalls::MakeNonBlocking>::Call, Entry<&ModelCalls::DisableNagle>::Call,
               Entry<&ModelCalls::EnableKeepAlive>::Call},
    .recv = Entry<&ModelCalls::ReceiveNow>::Call,
    .send = Entry<&ModelCalls::SendNow>::Call,
    .reset_on_close = Entry<&ModelCalls::ResetOnClose>::Call,
    .closesocket = Entry<&ModelCalls::Close>::Call,
};

// Serves a script over the model and checks what is the model's own; what each client had.
std::vector<Served> ServeModel(std::vector<Step> script, unsigned seed, const ModelOptions& options = {}) {
  ModelCalls calls(std::move(script), seed, (seed % 5) * 0.2, (seed % 3) * 0.4, options);
  serving_model = &calls;
  {
    CompletionListener listener(kModelCalls, kListener, ServerSignals{});
    ServeClients(listener, kModelKeepAlive);
  }
  serving_model = nullptr;
  EXPECT_EQ(calls.faults(), std::vector<std::string>{});
  EXPECT_TRUE(calls.done());
  EXPECT_TRUE(calls.AllFreed()) << "a record was never freed";
  EXPECT_TRUE(calls.listener_closed()) << "the listening socket was left open";
  std::vector<Served> served;
  for (const auto& client : calls.clients()) served.push_back({client->delivered, client->aborted});
  if (options.failing_client >= 0) {
    EXPECT_TRUE(calls.clients().at(static_cast<std::size_t>(options.failing_client))->aborted)
        << "the client whose socket could not be made a connection was not reset";
  }
  return served;
}

TEST(CompletionModelTest, EveryDepartureAndInterleavingLeavesTheServerServing) {
  ServeEveryScenario([](std::vector<Step> script, unsigned seed) { return ServeModel(std::move(script), seed); });
}

// A socket an accept filled that cannot be made a connection, or not set up, holds a client all
// the same: it is reset, nothing it sent is acted on, and the next client is served.
TEST(CompletionModelTest, AClientWhoseSocketCannotBeMadeAConnectionIsReset) {
  for (const Failing failing : {Failing::kAcceptContext, Failing::kNonBlocking}) {
    const std::vector<Scenario> scenarios{
        {failing == Failing::kAcceptContext ? "a failed accept-context update" : "a failed non-blocking mode",
         {Connect(), Send(0, "goto 2024-01-05T10:30:00\n")},
         {},
         0},
    };
    ServeEveryScenario(scenarios, [failing](std::vector<Step> script, unsigned seed) {
      return ServeModel(std::move(script), seed, {0, failing});
    });
  }
}

// A client that reset while queued fails the posted accept that a held wait watches: no next
// client has come, so the half-closed client keeps its wait, and the move that ends it is told.
TEST(CompletionModelTest, AFailedAcceptLeavesAHeldWaitHeld) {
  const std::vector<Scenario> scenarios{
      {"a next client that reset while queued",
       {Connect(), Connect(), Reset(1), Send(0, "goto 2024-01-05T10:30:00\nprogress 60000\nping\n"), HalfClose(0),
        Settle(), Read(0, 3)},
       {"ok", "ok queued=1 settled=1 outcome=arrived", "ok pong"},
       1},
  };
  ModelOptions options;
  options.reset_always_fails_accept = true;
  ServeEveryScenario(scenarios, [&options](std::vector<Step> script, unsigned seed) {
    return ServeModel(std::move(script), seed, options);
  });
}

}  // namespace
