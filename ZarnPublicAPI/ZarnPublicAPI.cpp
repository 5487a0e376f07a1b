// The public wallpaper API client.
