/*
 * Owns a temporary-folder path made unique per instance by a UUID and deletes it recursively on
 * destruction.
 */
#include "DocumentTransfer.h"

DocumentTransfer::DocumentTransfer()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-document-" + juce::Uuid().toString()))
{
}

DocumentTransfer::~DocumentTransfer()
{
    folder.deleteRecursively();
}
