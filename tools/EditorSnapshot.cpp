/*
 * Opens the plug-in's editor through the processor, sizes it within the editor's limits, and lets
 * an offline render drive it. tick repeats the timers' work, showOverlay opens the options, the
 * about panel or the preset menu, and capture and write turn the window into an image or a PNG
 * file. The snapshot owns the editor it takes from createEditorIfNeeded. Every method after open
 * dereferences editor unchecked, so only a snapshot that open returned may be used.
 */
#include "EditorSnapshot.h"

#include "editor/Vesk8Editor.h"
#include "editor/dialogs/PresetMenu.h"
#include "processor/Vesk8Processor.h"

EditorSnapshot::EditorSnapshot (Vesk8Processor& p) : processor (p) {}

EditorSnapshot::~EditorSnapshot()
{
    // A menu shown inside the window goes first; then the processor must hear of the editor going
    // before it forgets it.
    juce::PopupMenu::dismissAllActiveMenus();
    editor.reset();
}

std::unique_ptr<EditorSnapshot> EditorSnapshot::open (Vesk8Processor& processor, int width, int height, juce::String& error)
{
    // The size is checked before any editor is created, so a bad size costs nothing; asking
    // 100x100 below the minimum returns null with "100x100 is outside the window's limits, …".
    if (width < Vesk8Editor::minimumWidth || width > Vesk8Editor::maximumWidth || height < Vesk8Editor::minimumHeight
        || height > Vesk8Editor::maximumHeight)
    {
        error = juce::String (width) + "x" + juce::String (height) + " is outside the window's limits, "
                + juce::String (Vesk8Editor::minimumWidth) + "x" + juce::String (Vesk8Editor::minimumHeight) + " to "
                + juce::String (Vesk8Editor::maximumWidth) + "x" + juce::String (Vesk8Editor::maximumHeight);
        return nullptr;
    }

    std::unique_ptr<EditorSnapshot> snapshot (new EditorSnapshot (processor));
    // The cast gives null both when there is no editor and when it is not a Vesk8Editor, and
    // either case ends in the error below.
    snapshot->editor.reset (dynamic_cast<Vesk8Editor*> (processor.createEditorIfNeeded()));
    if (snapshot->editor == nullptr)
    {
        error = "the plug-in has no editor to show";
        return nullptr;
    }

    auto& ed = *snapshot->editor;
    // Stretching only the bottom and right edges keeps the top-left corner at 0,0 while the
    // constrainer adjusts the size to its limits and ratio.
    if (auto* constrainer = ed.getConstrainer())
        constrainer->setBoundsForComponent (&ed, { 0, 0, width, height }, false, false, true, true);
    else
        ed.setSize (width, height);

    return snapshot;
}

void EditorSnapshot::tick()
{
    processor.applyPendingLatchToggles();
    editor->refreshVisuals();
}

void EditorSnapshot::showOverlay (RenderOptions::Overlay overlay)
{
    using Overlay = RenderOptions::Overlay;
    if (overlay == Overlay::options)
        editor->showOptions();
    else if (overlay == Overlay::about)
        editor->showAbout();
    else if (overlay == Overlay::menu)
    {
        // The search is depth-first and takes the first PresetMenu it meets; with none, nothing
        // opens.
        auto* menu = findPresetMenu (*editor);
        if (menu == nullptr)
            return;

        if (menu->onPopupOpening)
            menu->onPopupOpening();
        // Parenting the menu to the editor keeps it inside the window, where capture can see it.
        menu->buildPopupMenu().showMenuAsync (juce::PopupMenu::Options()
                                                  .withParentComponent (editor.get())
                                                  .withTargetComponent (menu)
                                                  .withMinimumWidth (menu->getWidth())
                                                  .withItemThatMustBeVisible (menu->getSelectedId()));
    }
}

PresetMenu* EditorSnapshot::findPresetMenu (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* menu = dynamic_cast<PresetMenu*> (child))
            return menu;
        if (auto* found = findPresetMenu (*child))
            return found;
    }
    return nullptr;
}

juce::Image EditorSnapshot::capture (float displayScale)
{
    // A displayScale of 2 gives an image twice the window's size in each direction.
    return editor->createComponentSnapshot (editor->getLocalBounds(), true, displayScale);
}

juce::Result EditorSnapshot::write (const juce::File& file, float displayScale)
{
    const auto image = capture (displayScale);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    if (! image.isValid() || ! format.writeImageToStream (image, png))
        return juce::Result::fail ("the picture could not be made");

    // The PNG goes to a hidden file beside the target first, so the target is replaced only by a
    // complete file.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    if (! temporary.getFile().replaceWithData (png.getData(), png.getDataSize()) || ! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write the file");

    return juce::Result::ok();
}
