// The product's name as the window and the document show it.
export const PRODUCT_TITLE = 'Quillory';
