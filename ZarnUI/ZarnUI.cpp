// The adaptive grid view.
