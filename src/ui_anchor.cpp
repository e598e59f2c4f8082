// Keeps tavlora_ui a valid library while no view has been added to it yet.
namespace tavlora { void uiAnchor() {} }
