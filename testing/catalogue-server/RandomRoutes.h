#pragma once

namespace ZarnTesting {

class CatalogueServer;

// Random wallpapers under "/v3", behind the bearer token, each a whole
// wallpaper record (with "deviceImageUrl" for a "targetResolution"):
// - "wallpapers/random": one wallpaper; without a tag from the whole catalogue
//   (the public API), with "tagId" (the tag list's number) and/or "tagName"
//   (without case; an empty name restricts nothing) from that tag's
//   wallpapers (the newer API). A tag without wallpapers answers 404.
// - "wallpapers/randoms?[tagId=][&tagName=]&count=[&targetResolution=][&targetAspectRatio=]":
//   a JSON array of up to `count` different wallpapers of the tag (or of the
//   whole catalogue) in random order; a count of 0 or less, or an unknown tag,
//   gives [], a missing or unreadable count 400. The aspect ratio is accepted and not used.
void installRandomRoutes(CatalogueServer& server);

}  // namespace ZarnTesting
