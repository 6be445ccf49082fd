// The script's proxy: the Lua state and its classes, coroutine runs, the tuning bridge, scenes and messages.
#include "Engine/LuaCtrlValue.h"
#include "Engine/LuaMessageListener.h"
#include "Engine/LuaState.h"
#include "Engine/Scene.h"
#include "Engine/TuningControl.h"
#include "Engine/lua_Proxy.h"
#include "Engine/lua_Scene.h"

#include "Support/LuaTestHost.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Runs the script proxy against a real Lua state, with the tests acting as the host on one side
// and as the script on the other. The constructor creates the state, registers the classes and
// connects the tuning tree, so each test starts with a working proxy and its global. Host calls
// such as Render and UpdateCtrlValues start script functions in coroutines, and their effects are
// read back from Lua globals, the log and the stack height. Script errors are expected in the log
// and not as failures of the host's call.
class LuaProxyTest : public ::testing::Test
{
  protected:
    LuaProxyTest() : host(InitLuaState())
    {
        proxy = RegisterLuaClasses(host.L);
        proxy->SetTuningControl(&tuning);
    }
    bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    // The proxy keeps using this control by pointer. Members are destroyed in reverse order, so
    // declaring it before host makes it outlive the state holder.
    TuningControl tuning;
    LuaTestHost host;
    lua_Proxy* proxy = nullptr;
};

// Keeps a copy of each message in arrival order, so that content and order can be compared
// together.
class RecordingListener : public LuaMessageListener
{
  public:
    void OnMessage(const std::string& message) override { messages.push_back(message); }
    std::vector<std::string> messages;
};
} // namespace

TEST_F(LuaProxyTest, TheStateHasItsClassesAndTheProxyGlobal)
{
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(lua_gettop(host.L), 0);
    for (const char* name : {"lua_Proxy", "lua_Scene", "lua_Object", "lua_GeomObject"})
        EXPECT_EQ(host.Eval(std::string("type(") + name + ")"), "table") << name;
    // The global is an object of the class, and its metatable is the class table itself; that lets
    // scripts add methods such as Proxy:Init.
    EXPECT_EQ(host.Eval("getmetatable(Proxy) == lua_Proxy"), "true");
    EXPECT_EQ(host.Eval("type(math.random())"), "number");
}

TEST_F(LuaProxyTest, InitRunsAsACoroutineAndItsErrorIsReported)
{
    // Init stops at its yield. RunProxyInit counts that as success and does not resume it, so
    // resumed stays nil. The thread remains reachable through the global Proxy_Coroutine.
    ASSERT_TRUE(host.Run("function Proxy:Init() started = self == Proxy coroutine.yield() resumed = true end"));
    EXPECT_TRUE(RunProxyInit(host.L));
    EXPECT_EQ(host.Eval("started"), "true");
    EXPECT_EQ(host.Eval("resumed"), "nil");
    EXPECT_EQ(host.Eval("type(Proxy_Coroutine)"), "thread");
    EXPECT_EQ(lua_gettop(host.L), 0);

    // An error before any yield makes the same call return false, with Lua's message in the log
    // and the stack still balanced.
    ASSERT_TRUE(host.Run("function Proxy:Init() error('broken at start') end"));
    LogWatch log;
    EXPECT_FALSE(RunProxyInit(host.L));
    EXPECT_TRUE(Contains(log.Added(), "LUA: ")) << log.Added();
    EXPECT_TRUE(Contains(log.Added(), "broken at start")) << log.Added();
    EXPECT_EQ(lua_gettop(host.L), 0);
}

TEST_F(LuaProxyTest, RenderStartsTheScriptAfreshEachFrameAndReportsItsFailure)
{
    // The yield tells a fresh start from a resume: two fresh runs count to 2, whereas resuming the
    // first run would set frames to 100.
    ASSERT_TRUE(host.Run("frames = 0 function Proxy:Render() frames = frames + 1 coroutine.yield() frames = 100 end"));
    proxy->AddChangedValue("LuaVariables.A");
    proxy->Render(host.L);
    proxy->Render(host.L);
    EXPECT_EQ(host.Eval("frames"), "2");
    // Render also empties the list of changed values, so a change is visible to scripts only until
    // the end of the frame.
    EXPECT_FALSE(proxy->IsValueChanged("LuaVariables.A"));

    ASSERT_TRUE(host.Run("function Proxy:Render() error('no frame') end"));
    LogWatch log;
    proxy->Render(host.L);
    EXPECT_TRUE(Contains(log.Added(), "Proxy:Render() failed : ")) << log.Added();
    EXPECT_TRUE(Contains(log.Added(), "no frame")) << log.Added();
    EXPECT_EQ(lua_gettop(host.L), 0);
}

TEST_F(LuaProxyTest, CameraChangedIsOptional)
{
    // The script defines no CameraChanged yet, and its absence must not even be logged.
    LogWatch quiet;
    proxy->OnCameraChanged(host.L);
    EXPECT_EQ(quiet.Added(), "");
    ASSERT_TRUE(host.Run("function Proxy:CameraChanged() changed = true end"));
    proxy->OnCameraChanged(host.L);
    EXPECT_EQ(host.Eval("changed"), "true");
    EXPECT_EQ(lua_gettop(host.L), 0);
}

TEST_F(LuaProxyTest, RegisteredValueFollowsTheTreeAndRunsItsHandler)
{
    ASSERT_TRUE(host.Run("seen = {} function OnSpeed(v) seen[#seen + 1] = v end "
                         "Proxy:RegisterInCtrl('Speed', 'Unit.Speed', true, 'OnSpeed')"));
    // The path in the tree is the script's second argument behind "LuaVariables.", while the first
    // argument names the Lua global that mirrors it. Registration already runs the handler once
    // with the current value, so seen holds one 0 before any change.
    EXPECT_TRUE(tuning.Exists("LuaVariables.Unit.Speed"));
    EXPECT_EQ(host.Eval("Speed"), "0");
    EXPECT_EQ(host.Eval("#seen .. ':' .. seen[1]"), "1:0");
    EXPECT_EQ(host.Eval("type(OnSpeed_coroutine)"), "thread");

    // The tree changes; the host reports it and updates the mirrored values.
    *tuning.GetValue("LuaVariables.Unit.Speed") = 2.5f;
    // Reporting a change and updating the mirrors are separate steps: this call feeds
    // ValueChanged, and the next one copies values and runs handlers. Updating does not clear the
    // report, which is why ValueChanged still says true afterwards.
    proxy->AddChangedValue("LuaVariables.Unit.Speed");
    proxy->UpdateCtrlValues(host.L);
    EXPECT_EQ(host.Eval("Speed"), "2.5");
    EXPECT_EQ(host.Eval("seen[2]"), "2.5");
    EXPECT_EQ(host.Eval("Proxy:ValueChanged('LuaVariables.Unit.Speed')"), "true");
    EXPECT_EQ(host.Eval("Proxy:ValueChanged('LuaVariables.Unit.Other')"), "false");
    EXPECT_EQ(host.Eval("Proxy:GetCtrlValue('LuaVariables.Unit.Speed')"), "2.5");
    EXPECT_EQ(lua_gettop(host.L), 0);
}

TEST_F(LuaProxyTest, ValueRegisteredWithoutHandlerOnlyMirrors)
{
    // With false as third argument the handler name is not used. No function Nobody exists, and
    // the empty log shows that none was looked for.
    ASSERT_TRUE(host.Run("Proxy:RegisterInCtrl('Height', 'Height', false, 'Nobody')"));
    *tuning.GetValue("LuaVariables.Height") = 7.0f;
    LogWatch log;
    // No change was reported through AddChangedValue, yet the global follows: the update reads the
    // tree itself.
    proxy->UpdateCtrlValues(host.L);
    EXPECT_EQ(host.Eval("Height"), "7");
    EXPECT_EQ(log.Added(), "");
}

TEST_F(LuaProxyTest, FailingHandlerIsReported)
{
    ASSERT_TRUE(host.Run("function Bad(v) error('bad value') end"));
    LogWatch log;
    // The handler fails during registration, but the registering script still succeeds, because
    // the error stays within the handler's coroutine and is only logged.
    ASSERT_TRUE(host.Run("Proxy:RegisterInCtrl('B', 'B', true, 'Bad')"));
    EXPECT_TRUE(Contains(log.Added(), "Error while updating ctrl values (coroutine Bad_coroutine).\n")) << log.Added();
    EXPECT_TRUE(Contains(log.Added(), "bad value")) << log.Added();
}

namespace
{
// The result is the number of values the call returns, followed by the values: "0" for none and
// "1:nil" for a single nil.
struct WrongCall
{
    const char* call;
    const char* message;
    const char* result;
};

// Each RegisterInCtrl case has one wrong argument, so the number in the message must point to it.
// The expression 5 > 4 puts a boolean where a string belongs, and 1 is not accepted as true. The
// queries answer nil, while RegisterInCtrl and SendMessage return nothing.
const WrongCall kProxyWrongCalls[] = {
    {"Proxy:RegisterInCtrl('a', 'b', true, 5 > 4)",
     "Error: Bad parameter(4) at function lua_Proxy::RegisterInCtrl expected string\n", "0"},
    {"Proxy:RegisterInCtrl('a', 'b', 1, 'h')",
     "Error: Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean\n", "0"},
    {"Proxy:RegisterInCtrl('a', {}, true, 'h')",
     "Error: Bad parameter(2) at function lua_Proxy::RegisterInCtrl expected string\n", "0"},
    {"Proxy:RegisterInCtrl(nil, 'b', true, 'h')",
     "Error: Bad parameter(1) at function lua_Proxy::RegisterInCtrl expected string\n", "0"},
    {"Proxy:GetCtrlValue()", "Error: Bad parameter(1) at function lua_Proxy::GetLuaString expected string.\n", "1:nil"},
    {"Proxy:ValueChanged(false)", "Error: Bad parameter(1) at function lua_Proxy::ValueChanged expected string.\n",
     "1:nil"},
    {"Proxy:GetSceneByName({})", "Error: Bad parameter(1) at function lua_Proxy::GetSceneByName expected string.\n",
     "1:nil"},
    {"Proxy:SendMessage()", "Error: Bad parameter(1) at function lua_Proxy::SendMessage expected string.\n", "0"},
};
} // namespace

TEST_F(LuaProxyTest, WrongArgumentsAreLoggedNeverRaised)
{
    for (const WrongCall& c : kProxyWrongCalls)
    {
        SCOPED_TRACE(c.call);
        LogWatch log;
        EXPECT_EQ(host.Results(c.call), c.result) << host.error;
        EXPECT_TRUE(Contains(log.Added(), c.message)) << log.Added();
    }
    // The refused registrations have left no entry behind.
    EXPECT_TRUE(proxy->GetCtrlValues().empty());
}

TEST_F(LuaProxyTest, WithoutTuningTheValueQueriesSayNil)
{
    // Without a control the queries answer nil rather than 0 or false, so a script can tell
    // "unknown" from a real answer.
    proxy->SetTuningControl(nullptr);
    LogWatch log;
    EXPECT_EQ(host.Eval("Proxy:GetCtrlValue('X')"), "nil");
    EXPECT_EQ(host.Eval("Proxy:ValueChanged('X')"), "nil");
    EXPECT_TRUE(Contains(log.Added(), "Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n"));
    EXPECT_TRUE(Contains(log.Added(), "Error at function lua_Proxy::ValueChanged TunningControl is not set.\n"));
}

TEST_F(LuaProxyTest, TheHundredAndFirstChangeIsDropped)
{
    // Value0 to Value99 fill the 100 places. Value100 is dropped without disturbing the earlier
    // entries, and scripts then see it as unchanged.
    for (int i = 0; i < 101; ++i)
        proxy->AddChangedValue("Value" + std::to_string(i));
    EXPECT_TRUE(proxy->IsValueChanged("Value99"));
    EXPECT_FALSE(proxy->IsValueChanged("Value100"));
    EXPECT_EQ(host.Eval("Proxy:ValueChanged('Value100')"), "false");
}

TEST_F(LuaProxyTest, ScenesArePublishedOnceAndTheMainOneCanBeDropped)
{
    Scene main(nullptr);
    Scene other(nullptr);
    proxy->SetScene(&main);
    proxy->AddScene(&other, "OtherScene");
    ASSERT_TRUE(host.Run("a = Proxy:GetScene() b = Proxy:GetScene() c = Proxy:GetSceneByName('OtherScene') "
                         "d = Proxy:GetSceneByName('OtherScene') e = Proxy:GetSceneByName('Unknown')"))
        << host.error;
    // The wrapper is published as a global at the first call and reused later, so both calls give
    // the same object. The named scene works the same way under its own name.
    EXPECT_EQ(host.Eval("a == b and a == MainScene"), "true");
    EXPECT_EQ(host.Eval("c == d and c == OtherScene and c ~= a"), "true");
    EXPECT_EQ(host.Eval("e"), "nil");
    EXPECT_EQ(host.Eval("getmetatable(MainScene) == lua_Scene"), "true");
    proxy->DeleteScene();
    // Dropping the scene takes the metatable from the wrapper. A script still holding it then gets
    // an error on a method call instead of reaching the scene.
    EXPECT_EQ(host.Eval("getmetatable(MainScene)"), "nil");
    EXPECT_FALSE(host.Run("MainScene:HasObject('x')"));
    EXPECT_EQ(lua_gettop(host.L), 0);

    // The scene stays created: every later call returns the global, with no new wrapper of a scene that may be gone.
    EXPECT_EQ(host.Eval("Proxy:GetScene() == a"), "true");
    EXPECT_EQ(host.Eval("getmetatable(Proxy:GetScene())"), "nil");
    ASSERT_TRUE(host.Run("MainScene = 'replaced'"));
    EXPECT_EQ(host.Eval("Proxy:GetScene()"), "replaced");
    // A second DeleteScene must leave alone what the script has put in the global, here a string
    // without any scene behind it.
    proxy->DeleteScene();
    EXPECT_EQ(host.Eval("Proxy:GetScene()"), "replaced");
    EXPECT_EQ(lua_gettop(host.L), 0);

    // The scenes end with this test while the state lives on: the proxy lets go of them first.
    proxy->RemoveScene(&other);
    proxy->RemoveScene(&main);
    EXPECT_EQ(host.Eval("getmetatable(OtherScene)"), "nil");
    // After RemoveScene the name is unknown again, and the lookup answers nil like the one for
    // 'Unknown' above.
    EXPECT_EQ(host.Eval("Proxy:GetSceneByName('OtherScene')"), "nil");
}

TEST_F(LuaProxyTest, AProxyMadeInACoroutineIsDeletedOnTheMainThread)
{
    // The proxy outlives the thread it was made on; its scene is dropped when the collector deletes it.
    ASSERT_TRUE(host.Run("local co = coroutine.create(function() made = lua_Proxy() scene = made:GetScene() end) "
                         "assert(coroutine.resume(co)) co = nil"))
        << host.error;
    EXPECT_EQ(host.Eval("getmetatable(scene) == lua_Scene and scene == MainScene"), "true");
    // Nothing refers to the thread any more, while made and scene are globals and survive these
    // collections.
    ASSERT_TRUE(host.Run("collectgarbage() collectgarbage()"));
    // What the dead thread's memory held is overwritten, so a proxy still using it would read garbage.
    ASSERT_TRUE(host.Run("local keep = {} for round = 1, 8 do for n = 16, 400, 4 do "
                         "keep[#keep + 1] = string.rep(string.char(0x70 + round), n) end end filler = keep"));
    LogWatch log;
    ASSERT_TRUE(host.Run("made = nil collectgarbage() collectgarbage()")) << host.error;
    EXPECT_TRUE(Contains(log.Added(), "Lua proxy deleted.\n")) << log.Added();
    // The deletion runs from the collector, in the middle of a script, and must leave the stack
    // balanced there.
    EXPECT_FALSE(Contains(log.Added(), "Stack size error")) << log.Added();
    // The script still holds this wrapper, yet it is detached together with the proxy that made
    // it.
    EXPECT_EQ(host.Eval("getmetatable(scene)"), "nil");
    EXPECT_EQ(host.Eval("Proxy ~= nil and getmetatable(Proxy) == lua_Proxy"), "true") << "the host's proxy stays";
    EXPECT_EQ(lua_gettop(host.L), 0);
}

TEST_F(LuaProxyTest, MessagesReachEveryListenerInOrder)
{
    RecordingListener first;
    RecordingListener second;
    proxy->AddMessageListener(&first);
    proxy->AddMessageListener(&second);
    // The number 12 is accepted as a string and arrives as "12".
    ASSERT_TRUE(host.Run("Proxy:SendMessage('hello') Proxy:SendMessage(12)"));
    EXPECT_EQ(first.messages, (std::vector<std::string>{"hello", "12"}));
    proxy->RemoveMessageListener(&first);
    // Removing a listener that is no longer in the list does nothing, and the other listener goes
    // on receiving.
    proxy->RemoveMessageListener(&first);
    ASSERT_TRUE(host.Run("Proxy:SendMessage('again')"));
    EXPECT_EQ(first.messages.size(), 2u);
    EXPECT_EQ(second.messages.back(), "again");
}

TEST_F(LuaProxyTest, TheClockStartsAtZero)
{
    // The upper bound assumes that set-up and this call together take less than a second; a clock
    // counted from some earlier moment would exceed it.
    const float start = std::stof(host.Eval("Proxy:GetTime()"));
    EXPECT_GE(start, 0.0f);
    EXPECT_LT(start, 1.0f);
    EXPECT_EQ(host.Eval("type(Proxy:GetElapsedTime())"), "number");
}

TEST_F(LuaProxyTest, DroppingTheProxyGlobalKeepsTheHostsProxyUntilTheStateCloses)
{
    LogWatch log;
    // The host's plain pointer means nothing to Lua's collector, so the proxy can only survive
    // this if the state holds it by something other than the global.
    ASSERT_TRUE(host.Run("Proxy = nil collectgarbage() collectgarbage()"));
    EXPECT_FALSE(Contains(log.Added(), "Lua proxy deleted.")) << log.Added();
    // The script's entry points are gone with the global; the host's proxy is not.
    EXPECT_FALSE(RunProxyInit(host.L));
    proxy->AddChangedValue("LuaVariables.A");
    EXPECT_TRUE(proxy->IsValueChanged("LuaVariables.A"));

    LogWatch closing;
    // The state is closed by hand to catch what its closing logs. The pointer is then cleared
    // because host is still to be destroyed and must not keep a closed state.
    lua_close(host.L);
    host.L = nullptr;
    EXPECT_TRUE(Contains(closing.Added(), "Lua proxy deleted.\n")) << closing.Added();
}

namespace
{
// The test below has no fixture and needs this free function; within LuaProxyTest the member of
// the same name hides it.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Scripts that take away or guard what the host's calls fetch. Each case starts from a script whose entry points
// and handler exist; "undeclared" is a strict table of globals: unknown names raise on reading, new ones on writing.
struct HostileScript
{
    // The text in logged has to appear somewhere in the combined log of the host's calls, not in
    // that of each call.
    const char* name;
    const char* setup;
    const char* logged;
};

// Level 0 in error leaves out the script position, so the messages are exactly the given text. Lua
// calls __index and __newindex only for absent names, so a case removes with rawset, or by
// assigning nil, what the host should fail to find.
const HostileScript kHostileScripts[] = {
    {"no coroutine library", "coroutine = nil", "attempt to index"},
    {"a coroutine table that raises",
     "coroutine = setmetatable({}, {__index = function(_, k) error('no coroutine.' .. k, 0) end})",
     "no coroutine.create"},
    {"strict globals without the library",
     "rawset(_G, 'coroutine', nil) setmetatable(_G, {__index = function(_, k) error('undeclared ' .. k, 0) end})",
     "undeclared coroutine"},
    {"strict globals without the handler",
     "rawset(_G, 'OnValue', nil) setmetatable(_G, {__index = function(_, k) error('undeclared ' .. k, 0) end})",
     "undeclared OnValue"},
    {"strict globals that refuse new names",
     "setmetatable(_G, {__newindex = function(_, k) error('undeclared ' .. k, 0) end})", "undeclared Proxy_Coroutine"},
};
} // namespace

TEST(LuaProxyHostileScripts, TheHostsCallsLogTheRefusalAndGoOn)
{
    for (const HostileScript& c : kHostileScripts)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own state, because the scripts damage the globals. The control comes
        // before host so that it is destroyed after it.
        TuningControl tuning;
        LuaTestHost host(InitLuaState());
        lua_Proxy* proxy = RegisterLuaClasses(host.L);
        proxy->SetTuningControl(&tuning);
        ASSERT_TRUE(host.Run("savedCoroutine = coroutine renders = 0 changes = 0 handled = 0 "
                             "function Proxy:Render() renders = renders + 1 end "
                             "function Proxy:CameraChanged() changes = changes + 1 end "
                             "function OnValue(v) handled = handled + 1 end "
                             "Proxy:RegisterInCtrl('Value', 'Value', true, 'OnValue') "
                             "rawset(_G, 'Proxy_Coroutine', nil) rawset(_G, 'OnValue_coroutine', nil)"))
            << host.error;
        // Registration has run the handler once. The script then cleared both coroutine globals,
        // so that storing a coroutine later creates a new name and triggers __newindex.
        ASSERT_EQ(host.Eval("handled"), "1");
        ASSERT_TRUE(host.Run(c.setup)) << host.error;

        // The log is gathered over all calls, since a script need not disturb each of them: a
        // missing OnValue, for example, concerns only UpdateCtrlValues.
        std::string logged;
        const std::pair<const char*, std::function<void()>> calls[] = {
            {"Render", [&] { proxy->Render(host.L); }},
            {"OnCameraChanged", [&] { proxy->OnCameraChanged(host.L); }},
            {"UpdateCtrlValues", [&] { proxy->UpdateCtrlValues(host.L); }},
        };
        for (const auto& call : calls)
        {
            SCOPED_TRACE(call.first);
            LogWatch log;
            call.second();
            // Even a refused fetch or store must leave nothing on the stack, or repeated frames
            // would fill it.
            EXPECT_EQ(lua_gettop(host.L), 0);
            logged += log.Added();
        }
        EXPECT_TRUE(Contains(logged, "LUA: ")) << logged;
        EXPECT_TRUE(Contains(logged, c.logged)) << logged;

        // Once the script gives its globals back, every entry point runs it again.
        ASSERT_TRUE(host.Run("setmetatable(_G, nil) coroutine = savedCoroutine "
                             "OnValue = OnValue or function(v) handled = handled + 1 end "
                             "renders, changes, handled = 0, 0, 0"))
            << host.error;
        // The guard was lifted before the globals were restored, as reading a missing OnValue
        // would otherwise raise again. One call each must then give 1:1:1; the handler runs
        // although the value has not changed since its registration.
        for (const auto& call : calls)
            call.second();
        EXPECT_EQ(host.Eval("renders .. ':' .. changes .. ':' .. handled"), "1:1:1");
        EXPECT_EQ(lua_gettop(host.L), 0);
    }
}
