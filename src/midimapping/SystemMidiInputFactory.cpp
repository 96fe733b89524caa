/*
 * Opens the operating system's MIDI inputs through juce::MidiInput. Each opened device is wrapped
 * so the caller can start and stop it, and the file also lists the devices that can be opened.
 */
#include "SystemMidiInputFactory.h"

namespace
{
class SystemInput : public MidiInputFactory::Input
{
public:
    explicit SystemInput (std::unique_ptr<juce::MidiInput> openedInput) : input (std::move (openedInput)) {}

    // Stops delivery before the device is released.
    ~SystemInput() override
    {
        input->stop();
        input.reset();
    }

    void start() override { input->start(); }
    void stop() override { input->stop(); }

private:
    std::unique_ptr<juce::MidiInput> input;
};
} // namespace

std::unique_ptr<MidiInputFactory::Input> SystemMidiInputFactory::open (const juce::String& identifier,
                                                                       juce::MidiInputCallback& callback)
{
    // An empty identifier gives no input without trying to open anything, and a device that fails
    // to open also returns null.
    if (identifier.isEmpty())
        return nullptr;

    auto input = juce::MidiInput::openDevice (identifier, &callback);
    if (input == nullptr)
        return nullptr;

    return std::make_unique<SystemInput> (std::move (input));
}

juce::Array<juce::MidiDeviceInfo> SystemMidiInputFactory::availableDevices()
{
    return juce::MidiInput::getAvailableDevices();
}
