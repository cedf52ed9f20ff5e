// Anchor so the library has a translation unit before its parts land.
namespace Veln::Utils { void LinkAnchor() {} }
