// Which renderer the overlay uses. The benchmark's reference build swaps
// this module for render_mode_reference.js.
export const RENDER_MODE = 'incremental';
