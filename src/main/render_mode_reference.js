// The full redraw of every layer in every frame, for measurements and for
// comparing pixels against the incremental renderer.
export const RENDER_MODE = 'reference';
