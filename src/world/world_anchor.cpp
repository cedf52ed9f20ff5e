namespace Kestrow { void WorldLinkAnchor() {} }
