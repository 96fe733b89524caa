# Mends faults in JUCE 7.0.5's VST3 wrapper. The VST3 target compiles a copy of the wrapper with
# the changes below; everything else in it is unchanged (see CheckedJuceSource.cmake).
#
# - getMidiControllerAssignment indexes its table of 16 channels x kCountCtrlNumber controllers
#   with whatever channel and controller number the host asks about, unchecked, and reads past
#   the table for out-of-range ones (Steinberg's validator asks for kCountCtrlNumber itself): it
#   now answers "no assignment" for those.
# - On Linux the editor view registers its event handler with the run loop it finds through the
#   host's frame, and at removed() looks the loop up through the frame again. A host that calls
#   setFrame (nullptr) first (the VST3 interface allows either order) leaves the handler
#   registered with a loop that later calls into it after the plug-in is gone. The view now keeps
#   the loop it registered with (and a reference to it), and unregisters when the frame goes, at
#   removed() or when it is destroyed, whichever comes first.
# - Unregistering one view erased every registration of that run loop, so closing one of two
#   editors in the same host left the other without events: it now erases one.
# - The handler is registered once per file descriptor and was unregistered with one call. The
#   interface does not say whether that call drops one registration or all of them, and hosts
#   differ (Steinberg's reference host drops one): it now calls once per registration, until the
#   loop reports nothing left.
# - setStateInformation trusts the size of its private data (bypass) at the end of a state: a
#   damaged project whose state ends in "JUCEPrivateData" after a size larger than the state
#   makes it read far outside the data. Such a state is now passed on whole, as if it had no
#   private data (the processor reads only the text its own header declares).
# - setJucePrivateStateInformation reads that private data with ValueTree::readFromData, which
#   allocates whatever counts damaged data claims (gigabytes). Only the two blocks the wrapper
#   itself writes (bypass off or on) are now recognised; anything else is ignored.
# Usage: include() after juce_add_plugin; needs JUCE_MODULES_DIR.

set(juce_vst3_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3")
set(checked_vst3_wrapper "${CMAKE_CURRENT_BINARY_DIR}/checked-vst3/juce_VST3_Wrapper.cpp")

include(${CMAKE_CURRENT_LIST_DIR}/CheckedJuceSource.cmake)

file(READ "${juce_vst3_dir}/juce_VST3_Wrapper.cpp" wrapper)

function(checked_vst3_replace original replacement)
  checked_juce_replace(wrapper "JUCE's VST3 wrapper (review cmake/CheckedVst3Wrapper.cmake)" "${original}" "${replacement}")
  set(wrapper "${wrapper}" PARENT_SCOPE)
endfunction()

# MIDI controller assignment: the host's channel and controller number are checked.
set(unchecked "        resultID = midiControllerToParameter[channel][midiControllerNumber];\n")
checked_vst3_replace("${unchecked}" "        if (! isPositiveAndBelow ((int) channel, (int) numMIDIChannels)
            || ! isPositiveAndBelow ((int) midiControllerNumber, (int) Vst::kCountCtrlNumber))
            return kResultFalse;

${unchecked}")

# The shared event handler registers with a given run loop, and unregisters one registration.
checked_vst3_replace("    void registerHandlerForFrame (IPlugFrame* plugFrame)
    {
        if (auto* runLoop = getRunLoopFromFrame (plugFrame))
        {
            refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.insert (runLoop); });
            updateCurrentMessageThread();
        }
    }

    void unregisterHandlerForFrame (IPlugFrame* plugFrame)
    {
        if (auto* runLoop = getRunLoopFromFrame (plugFrame))
            refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.erase (runLoop); });
    }
" "    // Views hand in the run loop itself, which they keep: by the time a view unregisters, the
    // host may have taken away the frame the loop came from.
    void registerHandlerForRunLoop (Steinberg::Linux::IRunLoop* runLoop)
    {
        if (runLoop != nullptr)
        {
            refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.insert (runLoop); });
            updateCurrentMessageThread();
        }
    }

    // Drops one view's registration; other views on the same loop keep theirs.
    void unregisterHandlerForRunLoop (Steinberg::Linux::IRunLoop* runLoop)
    {
        const auto found = hostRunLoops.find (runLoop);

        if (found != hostRunLoops.end())
            refreshAttachedEventLoop ([this, found] { hostRunLoops.erase (found); });
    }
")

# Nothing looks the loop up through the frame any more.
checked_vst3_replace("    //==============================================================================
    static Steinberg::Linux::IRunLoop* getRunLoopFromFrame (IPlugFrame* plugFrame)
    {
        Steinberg::Linux::IRunLoop* runLoop = nullptr;

        if (plugFrame != nullptr)
            plugFrame->queryInterface (Steinberg::Linux::IRunLoop::iid, (void**) &runLoop);

        jassert (runLoop != nullptr);
        return runLoop;
    }

" "")

# Every registration is given back, whichever way the host counts them.
checked_vst3_replace("            for (auto& fd : LinuxEventLoopInternal::getRegisteredFds())
                loop->registerEventHandler (handler, fd);
        }
" "            for (auto& fd : LinuxEventLoopInternal::getRegisteredFds())
                if (loop->registerEventHandler (handler, fd) == kResultOk)
                    ++registrations;
        }
")
checked_vst3_replace("            loop->unregisterEventHandler (handler);
        }
" "            for (int i = 0; i < jmax (1, registrations); ++i)
                if (loop->unregisterEventHandler (handler) != kResultOk)
                    break;
        }
")
checked_vst3_replace("            std::swap (other.handler, handler);
        }

        Steinberg::Linux::IRunLoop* loop = nullptr;
        Steinberg::Linux::IEventHandler* handler = nullptr;
" "            std::swap (other.handler, handler);
            std::swap (other.registrations, registrations);
        }

        Steinberg::Linux::IRunLoop* loop = nullptr;
        Steinberg::Linux::IEventHandler* handler = nullptr;
        int registrations = 0;
")

# The view registers through what it keeps ...
checked_vst3_replace("           #if JUCE_LINUX || JUCE_BSD
            eventHandler->registerHandlerForFrame (plugFrame);
           #endif
" "           #if JUCE_LINUX || JUCE_BSD
            registerWithRunLoop();
           #endif
")
checked_vst3_replace("           #if JUCE_LINUX || JUCE_BSD
            eventHandler->unregisterHandlerForFrame (plugFrame);
           #endif
" "           #if JUCE_LINUX || JUCE_BSD
            unregisterFromRunLoop();
           #endif
")

# ... unregisters when the frame goes or the view is destroyed without removed() ...
set(view_query_interface "        tresult PLUGIN_API queryInterface (const TUID targetIID, void** obj) override
        {
            const auto result = testFor (*this, targetIID, UniqueBase<IPlugViewContentScaleSupport>{});
")
checked_vst3_replace("${view_query_interface}" "       #if JUCE_LINUX || JUCE_BSD
        ~JuceVST3Editor() override
        {
            unregisterFromRunLoop();
        }

        tresult PLUGIN_API setFrame (IPlugFrame* frame) override
        {
            // The run loop belongs to the frame: once the host takes the frame away it may take the
            // loop down too, before or after removed().
            if (frame != plugFrame)
                unregisterFromRunLoop();

            const auto result = Vst::EditorView::setFrame (frame);

            if (isAttached())
                registerWithRunLoop();

            return result;
        }
       #endif

${view_query_interface}")

# ... and keeps the loop it registered with, holding a reference to it until it unregisters.
set(view_event_handler "        SharedResourcePointer<MessageThread> messageThread;
        SharedResourcePointer<EventHandler> eventHandler;
")
checked_vst3_replace("${view_event_handler}" "${view_event_handler}
        VSTComSmartPtr<Steinberg::Linux::IRunLoop> registeredRunLoop;

        void registerWithRunLoop()
        {
            if (registeredRunLoop != nullptr)
                return;

            if (registeredRunLoop.loadFrom (plugFrame))
                eventHandler->registerHandlerForRunLoop (registeredRunLoop.get());
        }

        void unregisterFromRunLoop()
        {
            if (registeredRunLoop == nullptr)
                return;

            eventHandler->unregisterHandlerForRunLoop (registeredRunLoop.get());
            registeredRunLoop = nullptr;
        }
")

# The private data at the end of a state: its size is checked against the state's, and only the
# blocks the wrapper writes are read.
checked_vst3_replace("                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                size -= sizeof (uint64);
" "                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                if (size >= jucePrivDataIdentifierSize + 2 * sizeof (uint64)
                    && privateDataSize <= size - jucePrivDataIdentifierSize - 2 * sizeof (uint64))
                {
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                size -= sizeof (uint64);
                }
")

checked_vst3_replace("                auto privateData = ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));
                setBypassed (static_cast<bool> (privateData.getProperty (\"Bypass\", var (false))));
" "                for (const bool bypassed : { false, true })
                {
                    ValueTree written (kJucePrivateDataIdentifier);
                    written.setProperty (\"Bypass\", var (bypassed), nullptr);
                    MemoryOutputStream out;
                    written.writeToStream (out);

                    if (out.getDataSize() == (size_t) sizeInBytes && std::memcmp (out.getData(), data, out.getDataSize()) == 0)
                        setBypassed (bypassed);
                }
")

checked_juce_write("${checked_vst3_wrapper}" "${wrapper}")

set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${checked_vst3_wrapper}")
# The copy's relative includes ("../utility/...") resolve against JUCE's own folder.
target_include_directories(Quorvane_VST3 PRIVATE "${juce_vst3_dir}")
