// A session manager for one client, driven from standard input: speaks XSMP
// through libSM as a desktop's session manager does, so the program's real
// session code is what the test exercises.
//   prints:  the network ids for SESSION_MANAGER, then "registered",
//            "saved", "closed" as the client gets there
//   reads:   "save" (a save yourself of a logout), "cancel" (the logout is
//            cancelled), "die" (the session ends)
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// client_ice is set once a connection is accepted and client later, when libSM calls
// on_new_client; both go back to null when the connection ends. Commands test client, poll watches
// client_ice.
SmsConn client = nullptr;
IceConn client_ice = nullptr;

// Flushed at once: stdout to a pipe is fully buffered, and a test waiting for the line would not
// see it.
void say(const char* what)
{
    std::printf("%s\n", what);
    std::fflush(stdout);
}

Bool any_host(char*)
{
    return True;
}

Status on_register(SmsConn conn, SmPointer, char* previous)
{
    // previous is null for a client without an earlier id, which free accepts. An earlier id is
    // not reused: a fresh one is generated either way.
    std::free(previous);
    SmsRegisterClientReply(conn, SmsGenerateClientID(conn));
    // New clients get a first save yourself right away, as the protocol asks.
    SmsSaveYourself(conn, SmSaveLocal, False, SmInteractStyleNone, False);
    say("registered");
    return 1;
}

void on_save_done(SmsConn, SmPointer, Bool)
{
    say("saved");
}
void on_close(SmsConn conn, SmPointer, int count, char** reasons)
{
    SmFreeReasons(count, reasons);
    // With shutdown negotiation off the close does not wait for the other side's consent. This
    // callback runs inside IceProcessMessages, so main gets a status other than IOError and does
    // not close a second time.
    IceSetShutdownNegotiation(client_ice, False);
    IceCloseConnection(client_ice);
    SmsCleanUp(conn);
    client = nullptr;
    client_ice = nullptr;
    say("closed");
}
void on_set_properties(SmsConn, SmPointer, int count, SmProp** props)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(props[i]);
    std::free(props);
}
void on_delete_properties(SmsConn, SmPointer, int count, char** names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}
void on_interact_request(SmsConn conn, SmPointer, int)
{
    // Granted at once, since there is no second client to take turns with; without the grant a
    // client that wants to ask the user would keep waiting.
    SmsInteract(conn);
}
void on_nothing(SmsConn, SmPointer) {}
void on_save_request(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void on_phase2(SmsConn conn, SmPointer)
{
    SmsSaveYourselfPhase2(conn);
}
void on_interact_done(SmsConn, SmPointer, Bool) {}

Status on_new_client(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* cb, char**)
{
    client = conn;
    *mask = ~0UL;
    // The mask claims every callback, so each of the ten members is filled in below; the memset
    // leaves their manager_data null.
    std::memset(cb, 0, sizeof *cb);
    cb->register_client.callback = on_register;
    cb->interact_request.callback = on_interact_request;
    cb->interact_done.callback = on_interact_done;
    cb->save_yourself_request.callback = on_save_request;
    cb->save_yourself_phase2_request.callback = on_phase2;
    cb->save_yourself_done.callback = on_save_done;
    cb->close_connection.callback = on_close;
    cb->set_properties.callback = on_set_properties;
    cb->delete_properties.callback = on_delete_properties;
    cb->get_properties.callback = on_nothing;
    return 1;
}

} // namespace

int main()
{
    char error[256] = {};
    if (!SmsInitialize("vell-test", "1", on_new_client, nullptr, any_host, sizeof error, error)) {
        std::fprintf(stderr, "SmsInitialize: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 1;
    }
    for (int i = 0; i < count; ++i)
        IceSetHostBasedAuthProc(listeners[i], any_host);
    char* ids = IceComposeNetworkIdList(count, listeners);
    say(ids);
    std::free(ids);

    std::string line;
    for (;;) {
        // Rebuilt on each pass: stdin at 0, listener i at i + 1, and the client last if there is
        // one.
        std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}};
        for (int i = 0; i < count; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        if (client_ice)
            fds.push_back({IceConnectionNumber(client_ice), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            return 1;
        for (int i = 0; i < count; ++i) {
            if (!(fds[size_t(i) + 1].revents & POLLIN))
                continue;
            IceAcceptStatus status;
            IceConn conn = IceAcceptConnection(listeners[i], &status);
            if (!conn)
                continue;
            while (IceConnectionStatus(conn) == IceConnectPending)
                IceProcessMessages(conn, nullptr, nullptr);
            if (IceConnectionStatus(conn) == IceConnectAccepted)
                client_ice = conn;
        }
        // A client accepted in this same pass has no entry yet, so back() is then a listener or
        // the old client; comparing descriptors keeps its events from being taken for the new
        // one's.
        if (client_ice && fds.back().fd == IceConnectionNumber(client_ice) && fds.back().revents) {
            if (IceProcessMessages(client_ice, nullptr, nullptr) == IceProcessMessagesIOError) {
                IceCloseConnection(client_ice);
                client_ice = nullptr;
                client = nullptr;
                say("closed");
            }
        }
        // A closed pipe can report POLLHUP without POLLIN; read then gives 0 and the program ends.
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char c;
            // One byte per pass through read, not stdio, whose buffer could hold a whole command
            // that poll no longer reports.
            if (::read(STDIN_FILENO, &c, 1) <= 0)
                return 0;
            if (c != '\n') {
                line += c;
                continue;
            }
            if (client && line == "save")
                SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleAny, False);
            else if (client && line == "cancel")
                SmsShutdownCancelled(client);
            else if (client && line == "die")
                SmsDie(client);
            line.clear();
        }
    }
}
