// The built VST3 bundle's editor view, driven through the plug-in ABI the way a Linux host drives
// it: a frame that offers the host's run loop, a parent X window, and the view's teardown in each
// order the VST3 interface allows. The run loop must end up with nothing of the plug-in in it.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Steinberg::kResultOk;
using Steinberg::tresult;
using Steinberg::Linux::FileDescriptor;
using Steinberg::Linux::IEventHandler;
using Steinberg::Linux::ITimerHandler;

bool sameIid (const Steinberg::TUID a, const Steinberg::TUID b) { return std::memcmp (a, b, sizeof (Steinberg::TUID)) == 0; }

// A host's run loop. It holds a reference to every registered handler, as a host does, and counts
// every call that reaches it once the host has closed it: after taking its frame away a host may
// destroy the loop that came with it. A handler is registered once per file descriptor; the
// interface leaves open whether unregistering drops one registration or all, and hosts differ.
class FakeRunLoop : public Steinberg::Linux::IRunLoop
{
public:
    enum class Unregistering
    {
        everyRegistration,
        oneRegistration // as Steinberg's reference host does
    };

    explicit FakeRunLoop (Unregistering u = Unregistering::everyRegistration) : unregistering (u) {}

    tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        if (sameIid (iid, Steinberg::Linux::IRunLoop_iid) || sameIid (iid, Steinberg::FUnknown_iid))
        {
            addRef();
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --references; }

    tresult PLUGIN_API registerEventHandler (IEventHandler* handler, FileDescriptor fd) override
    {
        noteCall();
        if (handler == nullptr)
            return Steinberg::kInvalidArgument;
        handler->addRef();
        handlers.push_back ({ handler, fd });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterEventHandler (IEventHandler* handler) override
    {
        noteCall();
        const auto kept = std::stable_partition (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.handler != handler; });
        if (kept == handlers.end())
            return Steinberg::kResultFalse;
        const auto dropped = unregistering == Unregistering::oneRegistration ? kept + 1 : handlers.end();
        for (auto it = kept; it != dropped; ++it)
            it->handler->release();
        handlers.erase (kept, dropped);
        return kResultOk;
    }

    tresult PLUGIN_API registerTimer (ITimerHandler* timer, Steinberg::Linux::TimerInterval) override
    {
        noteCall();
        if (timer == nullptr)
            return Steinberg::kInvalidArgument;
        timer->addRef();
        timers.push_back (timer);
        return kResultOk;
    }

    tresult PLUGIN_API unregisterTimer (ITimerHandler* timer) override
    {
        noteCall();
        const auto found = std::find (timers.begin(), timers.end(), timer);
        if (found == timers.end())
            return Steinberg::kInvalidArgument;
        timer->release();
        timers.erase (found);
        return kResultOk;
    }

    // Hands every readable descriptor to its handler, as the host's loop does while a window is open.
    void dispatch()
    {
        for (const auto& h : std::vector<Handler> (handlers))
        {
            pollfd p { h.fd, POLLIN, 0 };
            if (::poll (&p, 1, 0) > 0 && (p.revents & POLLIN) != 0)
                h.handler->onFDIsSet (h.fd);
        }
    }

    void close() { closed = true; }
    bool isEmpty() const { return handlers.empty() && timers.empty(); }

    struct Handler
    {
        IEventHandler* handler;
        FileDescriptor fd;
    };

    std::vector<Handler> handlers;
    std::vector<ITimerHandler*> timers;
    int references = 0;
    int callsAfterClose = 0;

private:
    void noteCall() { callsAfterClose += closed ? 1 : 0; }

    const Unregistering unregistering;
    bool closed = false;
};

struct HostLoop
{
    const char* name;
    FakeRunLoop::Unregistering unregistering;
};

const HostLoop hostLoops[] = {
    { "a loop that drops every registration of a handler at once", FakeRunLoop::Unregistering::everyRegistration },
    { "a loop that drops one registration per call", FakeRunLoop::Unregistering::oneRegistration },
};

// The host's frame around the view; on Linux it also offers the host's run loop.
class FakeFrame : public Steinberg::IPlugFrame
{
public:
    explicit FakeFrame (FakeRunLoop& l) : loop (l) {}

    tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        if (sameIid (iid, Steinberg::IPlugFrame_iid) || sameIid (iid, Steinberg::FUnknown_iid))
        {
            addRef();
            *obj = this;
            return kResultOk;
        }
        if (sameIid (iid, Steinberg::Linux::IRunLoop_iid))
            return loop.queryInterface (iid, obj);
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --references; }
    tresult PLUGIN_API resizeView (Steinberg::IPlugView*, Steinberg::ViewRect*) override { return kResultOk; }

    FakeRunLoop& loop;
    int references = 0;
};

using GetFactory = Steinberg::IPluginFactory* (*) ();
using ModuleEntry = bool (*) (void*);
using ModuleExit = bool (*) ();

// The bundle's module, entered once for all the tests as a host does.
struct Vst3Module
{
    Vst3Module()
    {
        const std::string path = std::string (QUORVANE_VST3_BUNDLE) + "/Contents/x86_64-linux/Quorvane.so";
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            error = dlerror();
            return;
        }

        auto entry = (ModuleEntry) dlsym (handle, "ModuleEntry");
        auto getFactory = (GetFactory) dlsym (handle, "GetPluginFactory");
        exit = (ModuleExit) dlsym (handle, "ModuleExit");
        if (entry == nullptr || getFactory == nullptr || exit == nullptr || ! entry (handle))
            error = "the module does not export and enter as a VST3 module does on Linux";
        else
            factory = getFactory();
    }

    ~Vst3Module()
    {
        if (factory != nullptr)
            factory->release();
        if (exit != nullptr)
            exit();
        // Not unloaded: the plug-in's framework keeps threads and statics alive until the process ends.
    }

    void* handle = nullptr;
    ModuleExit exit = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    std::string error;
};

// One plug-in instance: its processor component and its edit controller, connected.
class Instance
{
public:
    explicit Instance (Steinberg::IPluginFactory& factory)
    {
        Steinberg::PClassInfo info {};
        for (Steinberg::int32 i = 0; i < factory.countClasses(); ++i)
            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, "Audio Module Class") == 0)
                break;

        if (factory.createInstance (info.cid, Steinberg::Vst::IComponent_iid, (void**) &component) != kResultOk || component == nullptr)
            return;
        component->initialize (nullptr);

        Steinberg::TUID controllerId {};
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory.createInstance (controllerId, Steinberg::Vst::IEditController_iid, (void**) &controller) != kResultOk
            || controller == nullptr)
            return;
        controller->initialize (nullptr);

        component->queryInterface (Steinberg::Vst::IConnectionPoint_iid, (void**) &componentPoint);
        controller->queryInterface (Steinberg::Vst::IConnectionPoint_iid, (void**) &controllerPoint);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            controllerPoint->connect (componentPoint);
            componentPoint->connect (controllerPoint);
        }
    }

    ~Instance()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            controllerPoint->disconnect (componentPoint);
            componentPoint->disconnect (controllerPoint);
        }
        for (Steinberg::FUnknown* point : { (Steinberg::FUnknown*) componentPoint, (Steinberg::FUnknown*) controllerPoint })
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    Steinberg::IPlugView* createView() const
    {
        return controller != nullptr ? controller->createView (Steinberg::Vst::ViewType::kEditor) : nullptr;
    }

private:
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
};

class Vst3EditorView : public testing::Test
{
protected:
    static void SetUpTestSuite() { module = new Vst3Module(); }

    static void TearDownTestSuite()
    {
        delete module;
        module = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE (module->factory, nullptr) << module->error;
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "this test opens the editor in an X window: it needs a display (run it under xvfb-run)";
    }

    void TearDown() override
    {
        for (auto window : windows)
            XDestroyWindow (display, window);
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // A host window of the editor's default size to embed the view in.
    void* hostWindow()
    {
        const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1000, 898, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
        windows.push_back (window);
        return reinterpret_cast<void*> (static_cast<std::uintptr_t> (window));
    }

    // Opens the view in a frame that offers the loop, and lets the loop run for a moment.
    void open (Steinberg::IPlugView& view, FakeFrame& frame)
    {
        ASSERT_EQ (view.setFrame (&frame), kResultOk);
        ASSERT_EQ (view.attached (hostWindow(), Steinberg::kPlatformTypeX11EmbedWindowID), kResultOk);
        for (int i = 0; i < 20; ++i)
            frame.loop.dispatch();
        ASSERT_FALSE (frame.loop.handlers.empty()) << "the editor did not register with the host's run loop";
    }

    // What a host does when the window closes: take the frame away, remove the view, drop it.
    void close (Steinberg::IPlugView* view, FakeRunLoop& loop)
    {
        view->setFrame (nullptr);
        loop.close();
        view->removed();
        view->release();
    }

    static Vst3Module* module;
    ::Display* display = nullptr;
    std::vector<::Window> windows;
};

Vst3Module* Vst3EditorView::module = nullptr;

enum class Step
{
    takeFrame, // setFrame (nullptr); the host may take its run loop down from here on
    remove,    // removed()
    release    // the host's last reference goes
};

struct Teardown
{
    const char* name;
    std::vector<Step> steps;
};

TEST_F (Vst3EditorView, EveryTeardownOrderLeavesTheHostsRunLoopAsItWas)
{
    const Teardown orders[] = {
        { "frame taken, then removed", { Step::takeFrame, Step::remove, Step::release } },
        { "removed, then frame taken", { Step::remove, Step::takeFrame, Step::release } },
        { "destroyed without removed", { Step::release } },
        { "frame taken, destroyed without removed", { Step::takeFrame, Step::release } },
    };

    for (const auto& hostLoop : hostLoops)
    {
        for (const auto& order : orders)
        {
            SCOPED_TRACE (hostLoop.name);
            SCOPED_TRACE (order.name);
            FakeRunLoop loop (hostLoop.unregistering);
            FakeFrame frame (loop);
            {
                Instance instance (*module->factory);
                auto* view = instance.createView();
                ASSERT_NE (view, nullptr);
                ASSERT_NO_FATAL_FAILURE (open (*view, frame));

                for (const auto step : order.steps)
                {
                    if (step == Step::takeFrame)
                    {
                        view->setFrame (nullptr);
                        loop.close();
                    }
                    else if (step == Step::remove)
                    {
                        view->removed();
                    }
                    else
                    {
                        view->release();
                    }
                }
            }

            EXPECT_TRUE (loop.isEmpty()) << loop.handlers.size() << " handler registrations left behind";
            EXPECT_EQ (loop.callsAfterClose, 0);
            EXPECT_EQ (loop.references, 0) << "references to the run loop not given back";
            EXPECT_EQ (frame.references, 0);
        }
    }
}

TEST_F (Vst3EditorView, ClosingOneOfTwoEditorsLeavesTheOtherOnTheLoop)
{
    for (const auto& hostLoop : hostLoops)
    {
        SCOPED_TRACE (hostLoop.name);
        FakeRunLoop loop (hostLoop.unregistering);
        FakeFrame first (loop), second (loop);
        Instance a (*module->factory), b (*module->factory);
        auto* viewA = a.createView();
        auto* viewB = b.createView();
        ASSERT_NE (viewA, nullptr);
        ASSERT_NE (viewB, nullptr);
        ASSERT_NO_FATAL_FAILURE (open (*viewA, first));
        ASSERT_NO_FATAL_FAILURE (open (*viewB, second));
        const auto registered = loop.handlers.size();

        // Removed while its frame is still set, the order in which a registration is found and dropped.
        viewA->removed();
        viewA->setFrame (nullptr);
        viewA->release();
        EXPECT_EQ (loop.handlers.size(), registered) << "the open editor does not get all its events";

        close (viewB, loop);
        EXPECT_TRUE (loop.isEmpty());
        EXPECT_EQ (loop.callsAfterClose, 0);
        EXPECT_EQ (loop.references, 0);
    }
}

TEST_F (Vst3EditorView, ANewFrameForAnOpenViewBringsItsOwnLoop)
{
    for (const auto& hostLoop : hostLoops)
    {
        SCOPED_TRACE (hostLoop.name);
        FakeRunLoop oldLoop (hostLoop.unregistering), newLoop (hostLoop.unregistering);
        FakeFrame oldFrame (oldLoop), newFrame (newLoop);
        Instance instance (*module->factory);
        auto* view = instance.createView();
        ASSERT_NE (view, nullptr);
        ASSERT_NO_FATAL_FAILURE (open (*view, oldFrame));
        const auto registered = oldLoop.handlers.size();

        view->setFrame (&newFrame);
        oldLoop.close();
        EXPECT_TRUE (oldLoop.isEmpty());
        EXPECT_EQ (oldLoop.references, 0);
        EXPECT_EQ (newLoop.handlers.size(), registered);

        close (view, newLoop);
        EXPECT_TRUE (newLoop.isEmpty());
        EXPECT_EQ (oldLoop.callsAfterClose + newLoop.callsAfterClose, 0);
        EXPECT_EQ (newLoop.references, 0);
    }
}
// A virtual X server with nothing on it: none of the atoms a window manager would have created.
class BareXServer
{
public:
    BareXServer()
    {
        int fds[2];
        if (::pipe (fds) != 0)
            return;

        pid = ::fork();
        if (pid == 0)
        {
            ::close (fds[0]);
            const auto fd = std::to_string (fds[1]);
            ::execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", (char*) nullptr);
            ::_exit (127);
        }
        ::close (fds[1]);

        // The server writes its display number once it accepts clients, and the newline in a
        // second write: closing the pipe before that write makes the server end itself.
        std::string number;
        pollfd p { fds[0], POLLIN, 0 };
        while (pid > 0 && number.find ('\n') == std::string::npos && ::poll (&p, 1, 10000) > 0)
        {
            char chunk[16];
            const auto n = ::read (fds[0], chunk, sizeof (chunk));
            if (n <= 0)
                break;
            number.append (chunk, (size_t) n);
        }
        if (const auto end = number.find ('\n'); end != std::string::npos && end > 0)
            name = ":" + number.substr (0, end);
        ::close (fds[0]);
    }

    ~BareXServer()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }
    }

    pid_t pid = -1;
    std::string name; // empty when the server did not start
};

// Without the atoms a host's window manager provides, the framework would name atoms that do not
// exist on the editor's window, and Xlib's default error handler would end the host.
TEST (Vst3EditorOnABareServer, OpensAndClosesWithoutTakingTheHostDown)
{
    // The check runs in a fresh process, so that the plug-in opens the bare display the first time
    // it opens one. That process runs this test again up to the check, and finds the server started
    // here through the environment.
    constexpr const char* handedOver = "QUORVANE_TEST_BARE_DISPLAY";
    std::unique_ptr<BareXServer> server;
    std::string bare = std::getenv (handedOver) != nullptr ? std::getenv (handedOver) : "";
    if (bare.empty())
    {
        server = std::make_unique<BareXServer>();
        bare = server->name;
        ASSERT_FALSE (bare.empty()) << "could not start Xvfb";
        ::setenv (handedOver, bare.c_str(), 1);
    }

    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            ::setenv ("DISPLAY", bare.c_str(), 1);
            Vst3Module module;
            auto* display = XOpenDisplay (nullptr);
            if (module.factory == nullptr || display == nullptr)
                std::exit (2);

            const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1000, 898, 0, 0, 0);
            XMapWindow (display, window);
            XSync (display, False);

            FakeRunLoop loop;
            FakeFrame frame (loop);
            {
                Instance instance (*module.factory);
                auto* view = instance.createView();
                if (view == nullptr || view->setFrame (&frame) != kResultOk
                    || view->attached (reinterpret_cast<void*> (static_cast<std::uintptr_t> (window)), Steinberg::kPlatformTypeX11EmbedWindowID)
                           != kResultOk)
                    std::exit (3);
                for (int i = 0; i < 20; ++i)
                    loop.dispatch();
                view->setFrame (nullptr);
                view->removed();
                view->release();
            }
            XDestroyWindow (display, window);
            XCloseDisplay (display);
            std::exit (loop.isEmpty() ? 0 : 4);
        },
        testing::ExitedWithCode (0), "");
    ::unsetenv (handedOver);
}
} // namespace
