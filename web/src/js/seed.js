// Placeholder module, replaced as the application grows.
window.Quorin = window.Quorin || {};
