#pragma once

#include <juce_core/juce_core.h>

// A temporary folder of its own for documents passed to or from other applications, named afresh
// for each owner. Nothing creates it up front; it is removed, with whatever it holds, when its
// owner goes.
class DocumentTransfer
{
public:
    DocumentTransfer();
    ~DocumentTransfer();

    const juce::File& getFolder() const noexcept { return folder; }

private:
    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (DocumentTransfer)
};
